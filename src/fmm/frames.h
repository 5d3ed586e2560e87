// The plane-wave directions of the FMM level and their spherical frames.
// Direction index: -1 and 0 the north pole, 1..count the host's nodes
// (polar index slowest), count + 1 and count + 2 the south pole, count the
// direction count; each pole has two frames.
#ifndef ACEOPS_FMM_FRAMES_H
#define ACEOPS_FMM_FRAMES_H

#include "aceops/aceops.h"
#include "boundary/finding.h"
#include "fmm/sizes.h"

namespace aceops::fmm {

// Allocates and fills unit_r, unit_theta, unit_phi, then unit_x, unit_y,
// unit_z; says the first node angle that is not finite.
[[nodiscard]] boundary::Finding build_frames(const boundary::LevelView &level,
                                             const HybridSizes &sizes, FmmOperators &ops);

}  // namespace aceops::fmm

#endif
