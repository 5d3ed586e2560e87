#include <initializer_list>

#include "boundary/allocation.h"
#include "boundary/host_view.h"
#include "fmm/box_waves.h"
#include "fmm/setup.h"

namespace aceops::fmm {

void release(const BoxRanges &tree, const LevelTable &level, FmmOperators &ops) {
    for (ArrayDescriptor2 *frame :
         {&ops.unit_r, &ops.unit_theta, &ops.unit_phi, &ops.unit_x, &ops.unit_y, &ops.unit_z})
        boundary::release_component(*frame);
    boundary::release_component(ops.ace_to_wave);
    boundary::release_component(ops.wave_to_ace);

    const int32_t level_number = level.fmm_level;
    const int32_t first = boundary::HostVector<int32_t>(tree.first_box)(level_number);
    const int32_t last = boundary::HostVector<int32_t>(tree.last_box)(level_number);
    release_box_waves(level, first, last, ops);
}

}  // namespace aceops::fmm
