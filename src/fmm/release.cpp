/*
 * Releases the operator arrays of the FMM level: direction frames, octant tables, then the per-box
 * wave stores.
 */
#include <initializer_list>

#include "boundary/allocation.h"
#include "fmm/box_waves.h"
#include "fmm/setup.h"

namespace aceops::fmm {

void release(const boundary::TreeView &tree, const boundary::LevelView &level, FmmOperators &ops) {
    for (ArrayDescriptor2 *frame :
         {&ops.unit_r, &ops.unit_theta, &ops.unit_phi, &ops.unit_x, &ops.unit_y, &ops.unit_z})
        boundary::release_component(*frame);
    boundary::release_component(ops.ace_to_wave);
    boundary::release_component(ops.wave_to_ace);

    // The level's flags select the boxes whose parts are freed, so they must be unchanged since
    // set-up.
    release_box_waves(level, tree.boxes(level.fmm_level()), ops);
}

}  // namespace aceops::fmm
