// Release of everything set-up allocated, element components before the
// arrays that hold them. Element descriptors are read only through an outer
// array that is allocated, and only inside its bounds: a record that was
// never set up, or is released a second time, makes one run-time call per
// outer array and reads nothing behind a null base. For a correctly paired
// call the guards never skip anything.
#include "ace/setup.h"
#include "boundary/allocation.h"
#include "boundary/host_records.h"

namespace aceops::ace {

using boundary::release_component;

namespace {

using boundary::hull;
using boundary::IndexRange;
using boundary::readable_elements;

void release_blocks(ArrayDescriptor1 &blocks, int64_t first, int64_t last) {
    const IndexRange r = readable_elements(blocks, sizeof(OperatorBlock), first, last);
    for (int64_t l = r.lower; l <= r.upper; ++l)
        release_component(boundary::element<OperatorBlock>(blocks, l).op);
}

void release_store(ArrayDescriptor1 &store, ArrayDescriptor1 &flags, int64_t lo, int64_t hi) {
    const IndexRange in_flags = readable_elements(flags, sizeof(int32_t), lo, hi);
    const IndexRange r =
        readable_elements(store, sizeof(BoxExpansion), in_flags.lower, in_flags.upper);
    for (int64_t b = r.lower; b <= r.upper; ++b) {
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

void release(const boundary::TreeView &tree, AceOperators &ops) {
    const int64_t first = ops.first_level, last = ops.last_level;

    release_blocks(ops.translations, first, last);
    release_component(ops.translations);

    const IndexRange boxes = tree.box_range(first, last);
    const int64_t lo = boxes.lower, hi = boxes.upper;
    release_store(ops.outgoing_a, ops.has_outgoing_a, lo, hi);
    release_store(ops.outgoing_b, ops.has_outgoing_b, lo, hi);
    release_store(ops.incoming_a, ops.has_incoming_a, lo, hi);
    release_store(ops.incoming_b, ops.has_incoming_b, lo, hi);

    // Level by level the upward block, then the downward one, as set-up
    // made them. Each array is walked only where it can be read, so a level
    // may have one of the two blocks or none.
    const IndexRange up =
        readable_elements(ops.upward_shifts, sizeof(OperatorBlock), first, last - 1);
    const IndexRange down =
        readable_elements(ops.downward_shifts, sizeof(OperatorBlock), first, last - 1);
    const IndexRange either = hull(up, down);
    for (int64_t l = either.lower; l <= either.upper; ++l) {
        if (up.contains(l))
            release_component(boundary::element<OperatorBlock>(ops.upward_shifts, l).op);
        if (down.contains(l))
            release_component(boundary::element<OperatorBlock>(ops.downward_shifts, l).op);
    }
    release_component(ops.upward_shifts);
    release_component(ops.downward_shifts);
}

}  // namespace aceops::ace
