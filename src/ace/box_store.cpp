#include "ace/box_store.h"

#include "ace/tables.h"
#include "boundary/allocation.h"
#include "boundary/host_view.h"

namespace aceops::ace {

using boundary::ArrayKind;
using boundary::HostMatrix;
using boundary::HostVector;

namespace {

constexpr int64_t entry_length = 8;  // one complex*8 per term

// A store and its flag array, over the box range. Boxes outside the range
// (a tree record that breaks its promise) are never written.
class Store {
public:
    Store(ArrayDescriptor1 &store, ArrayDescriptor1 &flags, int64_t lo, int64_t hi, int32_t terms)
        : store_(store), flags_(flags), lo_(lo), hi_(hi), terms_(terms) {
        boundary::allocate(ArrayKind::record_component, store_, sizeof(BoxExpansion), {{lo, hi}});
        boundary::allocate(ArrayKind::record_component, flags_, sizeof(int32_t), {{lo, hi}});
        usable_ = writable(store_) && writable(flags_);
        if (usable_) boundary::zero_fill(flags_);
    }

    bool has(int64_t box) const { return in_range(box) && flag(box) != 0; }
    bool has_exactly_one(int64_t box) const { return in_range(box) && flag(box) == 1; }

    // Flags the box, then allocates and zeroes its three vectors.
    void make(int64_t box) {
        if (!in_range(box)) return;
        flag(box) = 1;
        BoxExpansion &e = boundary::element<BoxExpansion>(store_, box);
        for (ArrayDescriptor1 *part : {&e.part1, &e.part2, &e.part3})
            boundary::allocate(ArrayKind::record_component, *part, entry_length, {{1, terms_}});
        for (ArrayDescriptor1 *part : {&e.part1, &e.part2, &e.part3})
            if (writable(*part)) boundary::zero_fill(*part);
    }

private:
    bool in_range(int64_t box) const { return usable_ && box >= lo_ && box <= hi_; }
    int32_t &flag(int64_t box) const { return boundary::element<int32_t>(flags_, box); }

    ArrayDescriptor1 &store_;
    ArrayDescriptor1 &flags_;
    int64_t lo_, hi_;
    int32_t terms_;
    bool usable_ = false;
};

struct Levels {
    int32_t first, last;
    HostVector<int32_t> first_box, last_box;
};

// Boxes of kind-A (or B) items, finest level first.
void select_outgoing(const Levels &levels, const HostVector<int32_t> &first_item,
                     const HostVector<int32_t> &last_item, Store &store) {
    for (int64_t l = levels.last; l >= levels.first; --l)
        for (int64_t b = levels.first_box(l); b <= levels.last_box(l); ++b)
            if (int64_t{last_item(b)} - first_item(b) + 1 != 0) store.make(b);
}

// Receiving boxes of pairs whose partner is outgoing, then everything below
// them: levels coarse to fine, so a mark reaches every descendant.
void select_incoming(const Levels &levels, const BoxRanges &tree, const Store &outgoing,
                     Store &incoming) {
    const HostVector<int32_t> first_pair(tree.first_pair), last_pair(tree.last_pair);
    const HostMatrix<int32_t> pair_boxes(tree.pair_boxes);
    for (int64_t l = levels.last; l >= levels.first; --l)
        for (int64_t j = first_pair(l); j <= last_pair(l); ++j) {
            const int32_t partner = pair_boxes(j, 2), receiving = pair_boxes(j, 1);
            if (!outgoing.has(partner)) continue;
            if (incoming.has_exactly_one(receiving)) continue;
            incoming.make(receiving);
        }
    const HostMatrix<int32_t> first_child(tree.first_descendant), last_child(tree.last_descendant);
    for (int64_t l = levels.first; l <= int64_t{levels.last} - 1; ++l)
        for (int64_t b = levels.first_box(l); b <= levels.last_box(l); ++b) {
            if (!incoming.has(b)) continue;
            for (int64_t c = first_child(b, l + 1); c <= last_child(b, l + 1); ++c)
                if (!incoming.has_exactly_one(c)) incoming.make(c);
        }
}

}  // namespace

void build_box_stores(const BoxRanges &tree, AceOperators &ops, int32_t terms) {
    const Levels levels{ops.first_level, ops.last_level, HostVector<int32_t>(tree.first_box),
                        HostVector<int32_t>(tree.last_box)};
    const int64_t lo = levels.first_box(levels.first), hi = levels.last_box(levels.last);
    const int32_t n = terms > 0 ? terms : 0;

    Store outgoing_a(ops.outgoing_a, ops.has_outgoing_a, lo, hi, n);
    select_outgoing(levels, HostVector<int32_t>(tree.first_item_a),
                    HostVector<int32_t>(tree.last_item_a), outgoing_a);
    Store outgoing_b(ops.outgoing_b, ops.has_outgoing_b, lo, hi, n);
    select_outgoing(levels, HostVector<int32_t>(tree.first_item_b),
                    HostVector<int32_t>(tree.last_item_b), outgoing_b);
    Store incoming_a(ops.incoming_a, ops.has_incoming_a, lo, hi, n);
    select_incoming(levels, tree, outgoing_a, incoming_a);
    Store incoming_b(ops.incoming_b, ops.has_incoming_b, lo, hi, n);
    select_incoming(levels, tree, outgoing_b, incoming_b);
}

}  // namespace aceops::ace
