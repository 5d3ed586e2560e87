#include "ace/box_store.h"

#include <complex>

#include "ace/layout.h"
#include "boundary/allocation.h"
#include "boundary/host_records.h"

namespace aceops::ace {

using boundary::ArrayKind;
using boundary::IndexRange;
using boundary::ItemKind;
using boundary::TreeView;

namespace {

// A store and its flag array, over the box range. Boxes outside the range
// (a tree record that breaks its promise) are never written.
class Store {
public:
    Store(ArrayDescriptor1 &store, ArrayDescriptor1 &flags, IndexRange range, int32_t terms)
        : store_(store), flags_(flags), range_(range), terms_(terms) {
        boundary::allocate(ArrayKind::record_component, store_, sizeof(BoxExpansion), {range});
        boundary::allocate(ArrayKind::record_component, flags_, sizeof(int32_t), {range});
        usable_ = writable(store_) && writable(flags_);
        // No element yet: every flag 0, even when the store itself was not
        // handed out (then no element is ever made).
        boundary::zero_fill(flags_);
    }

    bool has(int64_t box) const { return in_range(box) && flag(box) != 0; }
    bool has_exactly_one(int64_t box) const { return in_range(box) && flag(box) == 1; }

    // Flags the box, then allocates and zeroes its three vectors. A box
    // that already has its element keeps it: a tree whose levels share a
    // box would otherwise build it twice and lose the first.
    void make(int64_t box) {
        if (!in_range(box) || flag(box) == 1) return;
        flag(box) = 1;
        BoxExpansion &e = boundary::element<BoxExpansion>(store_, box);
        for (ArrayDescriptor1 *part : {&e.part1, &e.part2, &e.part3})
            boundary::allocate(ArrayKind::record_component, *part, sizeof(std::complex<float>),
                               {{1, terms_}});
        for (ArrayDescriptor1 *part : {&e.part1, &e.part2, &e.part3})
            if (writable(*part)) boundary::zero_fill(*part);
    }

private:
    bool in_range(int64_t box) const { return usable_ && range_.contains(box); }
    int32_t &flag(int64_t box) const { return boundary::element<int32_t>(flags_, box); }

    ArrayDescriptor1 &store_;
    ArrayDescriptor1 &flags_;
    IndexRange range_;
    int32_t terms_;
    bool usable_ = false;
};

// Boxes of kind-A (or B) items, finest level first.
void select_outgoing(const TreeView &tree, int64_t first, int64_t last, ItemKind kind,
                     Store &store) {
    for (int64_t l = last; l >= first; --l) {
        const IndexRange boxes = tree.boxes(l);
        for (int64_t b = boxes.lower; b <= boxes.upper; ++b)
            if (tree.holds_items(kind, b)) store.make(b);
    }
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

}  // namespace

void build_box_stores(const TreeView &tree, AceOperators &ops, int32_t terms) {
    const int64_t first = ops.first_level, last = ops.last_level;
    const IndexRange range = tree.box_range(first, last);
    const int32_t n = terms > 0 ? terms : 0;

    Store outgoing_a(ops.outgoing_a, ops.has_outgoing_a, range, n);
    select_outgoing(tree, first, last, ItemKind::a, outgoing_a);
    Store outgoing_b(ops.outgoing_b, ops.has_outgoing_b, range, n);
    select_outgoing(tree, first, last, ItemKind::b, outgoing_b);
    Store incoming_a(ops.incoming_a, ops.has_incoming_a, range, n);
    select_incoming(tree, first, last, outgoing_a, incoming_a);
    Store incoming_b(ops.incoming_b, ops.has_incoming_b, range, n);
    select_incoming(tree, first, last, outgoing_b, incoming_b);
}

}  // namespace aceops::ace
