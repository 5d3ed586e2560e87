// Release of everything set-up allocated, element components before the
// arrays that hold them. Element descriptors are read only through an outer
// array that is allocated, and only inside its bounds: a record that was
// never set up, or is released a second time, makes one run-time call per
// outer array and reads nothing behind a null base. For a correctly paired
// call the guards never skip anything.
#include <algorithm>

#include "ace/setup.h"
#include "boundary/allocation.h"
#include "boundary/host_view.h"

namespace aceops::ace {

using boundary::HostVector;
using boundary::release_component;

namespace {

struct Range {
    int64_t first, last;
};

// The part of first..last whose elements the outer array holds, or an empty
// range when it holds none that we may read.
Range walkable(const ArrayDescriptor1 &outer, int64_t element_length, int64_t first, int64_t last) {
    const bool readable = outer.base != nullptr && boundary::is_allocated(outer) &&
                          outer.rank == 1 && outer.element_length == element_length &&
                          outer.dim[0].extent > 0;
    if (!readable) return {0, -1};
    const int64_t lower = outer.dim[0].lower, upper = lower + (outer.dim[0].extent - 1);
    return {first > lower ? first : lower, last < upper ? last : upper};
}

void release_blocks(ArrayDescriptor1 &blocks, int64_t first, int64_t last) {
    const Range r = walkable(blocks, sizeof(OperatorBlock), first, last);
    for (int64_t l = r.first; l <= r.last; ++l)
        release_component(boundary::element<OperatorBlock>(blocks, l).op);
}

void release_store(ArrayDescriptor1 &store, ArrayDescriptor1 &flags, int64_t lo, int64_t hi) {
    const Range in_flags = walkable(flags, sizeof(int32_t), lo, hi);
    const Range r = walkable(store, sizeof(BoxExpansion), in_flags.first, in_flags.last);
    for (int64_t b = r.first; b <= r.last; ++b) {
        if (boundary::element<int32_t>(flags, b) == 0) continue;
        BoxExpansion &e = boundary::element<BoxExpansion>(store, b);
        release_component(e.part1);
        release_component(e.part2);
        release_component(e.part3);
    }
    release_component(store);
    release_component(flags);
}

}  // namespace

void release(const BoxRanges &tree, AceOperators &ops) {
    const int64_t first = ops.first_level, last = ops.last_level;

    release_blocks(ops.translations, first, last);
    release_component(ops.translations);

    const int64_t lo = HostVector<int32_t>(tree.first_box)(first);
    const int64_t hi = HostVector<int32_t>(tree.last_box)(last);
    release_store(ops.outgoing_a, ops.has_outgoing_a, lo, hi);
    release_store(ops.outgoing_b, ops.has_outgoing_b, lo, hi);
    release_store(ops.incoming_a, ops.has_incoming_a, lo, hi);
    release_store(ops.incoming_b, ops.has_incoming_b, lo, hi);

    const Range up = walkable(ops.upward_shifts, sizeof(OperatorBlock), first, last - 1);
    const Range down = walkable(ops.downward_shifts, sizeof(OperatorBlock), first, last - 1);
    const bool any_up = up.first <= up.last, any_down = down.first <= down.last;
    const int64_t from = !any_up     ? down.first
                         : !any_down ? up.first
                                     : std::min(up.first, down.first);
    const int64_t to = !any_up ? down.last : !any_down ? up.last : std::max(up.last, down.last);
    for (int64_t l = from; l <= to; ++l) {
        if (l >= up.first && l <= up.last)
            release_component(boundary::element<OperatorBlock>(ops.upward_shifts, l).op);
        if (l >= down.first && l <= down.last)
            release_component(boundary::element<OperatorBlock>(ops.downward_shifts, l).op);
    }
    release_component(ops.upward_shifts);
    release_component(ops.downward_shifts);
}

}  // namespace aceops::ace
