// ACE_ALGORITHM_3_1: everything set-up allocated, element components before
// the arrays that hold them, in the order docs/protocol.md lists. Element
// descriptors are read only through an outer array that is allocated, and
// only inside its bounds: a record that was never set up, or is released a
// second time, makes one run-time call per outer array and reads nothing
// behind a null base. For a correctly paired call the guards never skip
// anything.
#include "ace/release_operators.h"

#include "ace/box_store.h"
#include "ace/operator_blocks.h"
#include "boundary/host_records.h"

namespace aceops::ace {

using boundary::IndexRange;

void release_operators(const boundary::TreeView &tree, AceOperators &ops) {
    const int64_t first = ops.first_level, last = ops.last_level;

    LevelBlocks translations(ops.translations);
    const IndexRange levels = translations.readable(first, last);
    for (int64_t l = levels.lower; l <= levels.upper; ++l)
        BlockMatrices(translations(l).op).release();
    translations.release();

    release_box_stores(tree, ops);

    // Level by level the upward block, then the downward one, as set-up
    // made them. Each array is walked only where it can be read, so a level
    // may have one of the two blocks or none.
    LevelBlocks upward(ops.upward_shifts), downward(ops.downward_shifts);
    const IndexRange up = upward.readable(first, last - 1);
    const IndexRange down = downward.readable(first, last - 1);
    const IndexRange either = boundary::hull(up, down);
    for (int64_t l = either.lower; l <= either.upper; ++l) {
        if (up.contains(l)) BlockMatrices(upward(l).op).release();
        if (down.contains(l)) BlockMatrices(downward(l).op).release();
    }
    upward.release();
    downward.release();
}

}  // namespace aceops::ace
