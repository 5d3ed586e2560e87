// FMM_ACE_ALGORITHM_3: the frames, the octant tables, then the per-box
// stores, in the order docs/protocol.md lists.
#include "fmm/release_tables.h"

#include <initializer_list>

#include "fmm/box_waves.h"
#include "fmm/frames.h"
#include "fmm/octant_tables.h"

namespace aceops::fmm {

void release_tables(const boundary::TreeView &tree, const boundary::LevelView &level,
                    FmmOperators &ops) {
    for (ArrayDescriptor2 *frame :
         {&ops.unit_r, &ops.unit_theta, &ops.unit_phi, &ops.unit_x, &ops.unit_y, &ops.unit_z})
        FrameTable(*frame).release();
    OctantTable(ops.ace_to_wave).release();
    OctantTable(ops.wave_to_ace).release();

    release_box_waves(level, tree.boxes(level.fmm_level()), ops);
}

}  // namespace aceops::fmm
