// FMM_ACE_ALGORITHM_3: the frames, the octant tables, then the per-box
// stores, in the order docs/protocol.md lists.
#include <complex>
#include <initializer_list>

#include "boundary/record_component.h"
#include "fmm/box_waves.h"
#include "fmm/tables.h"

namespace aceops::fmm {

void release_tables(const boundary::TreeView &tree, const boundary::LevelView &level,
                    FmmOperators &ops) {
    for (ArrayDescriptor2 *frame :
         {&ops.unit_r, &ops.unit_theta, &ops.unit_phi, &ops.unit_x, &ops.unit_y, &ops.unit_z})
        boundary::RecordComponent<float, 2>(*frame).release();
    using Table = boundary::RecordComponent<std::complex<float>, 3>;
    Table(ops.ace_to_wave).release();
    Table(ops.wave_to_ace).release();

    release_box_waves(level, tree.boxes(level.fmm_level()), ops);
}

}  // namespace aceops::fmm
