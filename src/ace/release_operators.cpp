// Release of everything set-up allocated, element components before the
// arrays that hold them, in the order docs/protocol.md lists. Element
// descriptors are read only through an outer array that is allocated, and
// only inside its bounds: a record that was never set up, or is released a
// second time, makes one run-time call per outer array and reads nothing
// behind a null base. For a correctly paired call the guards never skip
// anything.
#include <complex>

#include "ace/operators.h"
#include "boundary/host_records.h"
#include "boundary/record_component.h"

namespace aceops::ace {

namespace {

using boundary::IndexRange;
using boundary::RecordComponent;
using Blocks = RecordComponent<OperatorBlock, 1>;
using Entries = RecordComponent<std::complex<float>, 3>;
using Parts = RecordComponent<std::complex<float>, 1>;

void release_blocks(ArrayDescriptor1 &descriptor, int64_t first, int64_t last) {
    Blocks blocks(descriptor);
    const IndexRange r = blocks.readable(first, last);
    for (int64_t l = r.lower; l <= r.upper; ++l) Entries(blocks(l).op).release();
    blocks.release();
}

void release_store(ArrayDescriptor1 &store_descriptor, ArrayDescriptor1 &flags_descriptor,
                   int64_t lo, int64_t hi) {
    RecordComponent<BoxExpansion, 1> store(store_descriptor);
    RecordComponent<int32_t, 1> flags(flags_descriptor);
    const IndexRange in_flags = flags.readable(lo, hi);
    const IndexRange r = store.readable(in_flags.lower, in_flags.upper);
    for (int64_t b = r.lower; b <= r.upper; ++b) {
        if (flags(b) == 0) continue;
        BoxExpansion &e = store(b);
        Parts(e.part1).release();
        Parts(e.part2).release();
        Parts(e.part3).release();
    }
    store.release();
    flags.release();
}

}  // namespace

void release_operators(const boundary::TreeView &tree, AceOperators &ops) {
    const int64_t first = ops.first_level, last = ops.last_level;

    release_blocks(ops.translations, first, last);

    const IndexRange boxes = tree.box_range(first, last);
    const int64_t lo = boxes.lower, hi = boxes.upper;
    release_store(ops.outgoing_a, ops.has_outgoing_a, lo, hi);
    release_store(ops.outgoing_b, ops.has_outgoing_b, lo, hi);
    release_store(ops.incoming_a, ops.has_incoming_a, lo, hi);
    release_store(ops.incoming_b, ops.has_incoming_b, lo, hi);

    // Level by level the upward block, then the downward one, as set-up
    // made them. Each array is walked only where it can be read, so a level
    // may have one of the two blocks or none.
    Blocks upward(ops.upward_shifts), downward(ops.downward_shifts);
    const IndexRange up = upward.readable(first, last - 1);
    const IndexRange down = downward.readable(first, last - 1);
    const IndexRange either = boundary::hull(up, down);
    for (int64_t l = either.lower; l <= either.upper; ++l) {
        if (up.contains(l)) Entries(upward(l).op).release();
        if (down.contains(l)) Entries(downward(l).op).release();
    }
    upward.release();
    downward.release();
}

}  // namespace aceops::ace
