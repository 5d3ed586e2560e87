// The plane-wave directions of the FMM level and their spherical frames.
// Direction index: -1 and 0 the north pole, 1..count the host's nodes
// (polar index slowest), count + 1 and count + 2 the south pole, count the
// direction count; each pole has two frames.
#ifndef ACEOPS_FMM_FRAMES_H
#define ACEOPS_FMM_FRAMES_H

#include "aceops/aceops.h"
#include "boundary/finding.h"
#include "boundary/record_component.h"
#include "fmm/sizes.h"

namespace aceops::fmm {

// unit_r .. unit_z: one vector per direction and axis, (-1:count + 2, 1:3).
using FrameTable = boundary::RecordComponent<float, 2>;

// Fill what the driver allocated, every direction of the three tables
// (no run-time call), and say the first node angle that is not finite:
// the rows unit_r, unit_theta, unit_phi, the direction's unit vectors in
// Cartesian axes;
[[nodiscard]] boundary::Finding fill_frame_rows(const boundary::LevelView &level,
                                                const HybridSizes &sizes, FmmOperators &ops);
// the columns unit_x, unit_y, unit_z, the Cartesian unit vectors in the
// direction's frame.
[[nodiscard]] boundary::Finding fill_frame_columns(const boundary::LevelView &level,
                                                   const HybridSizes &sizes, FmmOperators &ops);

}  // namespace aceops::fmm

#endif
