#include "ace/box_store.h"

#include <complex>

#include "boundary/record_component.h"

namespace aceops::ace {

using boundary::IndexRange;
using boundary::ItemKind;
using boundary::RecordComponent;
using boundary::TreeView;

namespace {

using ExpansionPart = RecordComponent<std::complex<float>, 1>;

// A store and its flag array, over the box range. Boxes outside the range
// (a tree record that breaks its promise) are never written.
class Store {
public:
    Store(ArrayDescriptor1 &store, ArrayDescriptor1 &flags, IndexRange range, int32_t terms,
          parallel::WorkerTeam &team)
        : store_(store), flags_(flags), range_(range), terms_(terms) {
        store_.allocate({range});
        flags_.allocate({range});
        usable_ = store_.served() && flags_.served();
        // No element yet: every flag 0, even when the store itself was not
        // handed out (then no element is ever made).
        parallel::zero_fill(team, flags_.data(), flags_.bytes());
    }

    bool has(int64_t box) const { return in_range(box) && flags_(box) != 0; }
    bool has_exactly_one(int64_t box) const { return in_range(box) && flags_(box) == 1; }

    // Flags the box, then allocates and zeroes its three vectors. A box
    // that already has its element keeps it: a tree whose levels share a
    // box would otherwise build it twice and lose the first.
    void make(int64_t box) {
        if (!in_range(box) || flags_(box) == 1) return;
        flags_(box) = 1;
        BoxExpansion &element = store_(box);
        ExpansionPart parts[] = {ExpansionPart(element.part1), ExpansionPart(element.part2),
                                 ExpansionPart(element.part3)};
        for (auto &part : parts) part.allocate({{1, terms_}});
        for (auto &part : parts) part.zero_fill();
    }

private:
    bool in_range(int64_t box) const { return usable_ && range_.contains(box); }

    RecordComponent<BoxExpansion, 1> store_;
    RecordComponent<int32_t, 1> flags_;
    IndexRange range_;
    int32_t terms_;
    bool usable_ = false;
};

// Boxes of kind-A (or B) items, finest level first.
void select_outgoing(const TreeView &tree, int64_t first, int64_t last, ItemKind kind,
                     Store &store) {
    for (int64_t l = last; l >= first; --l)
        tree.for_each_box_with_items(kind, tree.boxes(l), [&](int64_t b) { store.make(b); });
}

// Receiving boxes of pairs whose partner is outgoing, then everything below
// them: levels coarse to fine, so a mark reaches every descendant.
void select_incoming(const TreeView &tree, int64_t first, int64_t last, const Store &outgoing,
                     Store &incoming) {
    for (int64_t l = last; l >= first; --l) {
        const IndexRange pairs = tree.pairs(l);
        for (int64_t j = pairs.lower; j <= pairs.upper; ++j) {
            const int32_t partner = tree.partner_box(j), receiving = tree.receiving_box(j);
            if (!outgoing.has(partner)) continue;
            if (incoming.has_exactly_one(receiving)) continue;
            incoming.make(receiving);
        }
    }
    for (int64_t l = first; l <= last - 1; ++l) {
        const IndexRange boxes = tree.boxes(l);
        for (int64_t b = boxes.lower; b <= boxes.upper; ++b) {
            if (!incoming.has(b)) continue;
            const IndexRange children = tree.children(b, l);
            for (int64_t c = children.lower; c <= children.upper; ++c)
                if (!incoming.has_exactly_one(c)) incoming.make(c);
        }
    }
}

// Releases the parts of every flagged box of a store, then the store and
// its flags. Elements are read only inside both arrays as allocated: a
// store never built, or released already, reads none.
void release_store(ArrayDescriptor1 &store_descriptor, ArrayDescriptor1 &flags_descriptor,
                   const IndexRange &range) {
    RecordComponent<BoxExpansion, 1> store(store_descriptor);
    RecordComponent<int32_t, 1> flags(flags_descriptor);
    const IndexRange in_flags = flags.readable(range.lower, range.upper);
    const IndexRange in_both = store.readable(in_flags.lower, in_flags.upper);
    for (int64_t b = in_both.lower; b <= in_both.upper; ++b) {
        if (flags(b) == 0) continue;
        BoxExpansion &element = store(b);
        ExpansionPart(element.part1).release();
        ExpansionPart(element.part2).release();
        ExpansionPart(element.part3).release();
    }
    store.release();
    flags.release();
}

}  // namespace

void build_box_stores(const TreeView &tree, AceOperators &ops, int32_t terms,
                      parallel::WorkerTeam &team) {
    const int64_t first = ops.first_level, last = ops.last_level;
    const IndexRange range = tree.box_range(first, last);
    const int32_t n = terms > 0 ? terms : 0;

    Store outgoing_a(ops.outgoing_a, ops.has_outgoing_a, range, n, team);
    select_outgoing(tree, first, last, ItemKind::a, outgoing_a);
    Store outgoing_b(ops.outgoing_b, ops.has_outgoing_b, range, n, team);
    select_outgoing(tree, first, last, ItemKind::b, outgoing_b);
    Store incoming_a(ops.incoming_a, ops.has_incoming_a, range, n, team);
    select_incoming(tree, first, last, outgoing_a, incoming_a);
    Store incoming_b(ops.incoming_b, ops.has_incoming_b, range, n, team);
    select_incoming(tree, first, last, outgoing_b, incoming_b);
}

void release_box_stores(const TreeView &tree, AceOperators &ops) {
    const IndexRange range = tree.box_range(ops.first_level, ops.last_level);
    release_store(ops.outgoing_a, ops.has_outgoing_a, range);
    release_store(ops.outgoing_b, ops.has_outgoing_b, range);
    release_store(ops.incoming_a, ops.has_incoming_a, range);
    release_store(ops.incoming_b, ops.has_incoming_b, range);
}

}  // namespace aceops::ace
