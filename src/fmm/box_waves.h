// The per-box plane-wave stores waves_1..waves_4 of the FMM level: an array
// of BoxWaves over the level's boxes, whose three parts exist only for boxes
// flagged with exactly 1.
#ifndef ACEOPS_FMM_BOX_WAVES_H
#define ACEOPS_FMM_BOX_WAVES_H

#include "aceops/aceops.h"
#include "fmm/sizes.h"

namespace aceops::fmm {

// Allocates waves_1 and waves_2 and the flagged parts box by box, then
// waves_3 and waves_4 the same way. Parts are zero-filled over the
// directions -1..count + 2.
void build_box_waves(const boundary::LevelView &level, const HybridSizes &sizes, FmmOperators &ops);

// Frees the flagged parts and the arrays, pair by pair, as set-up made them.
void release_box_waves(const boundary::LevelView &level, const boundary::IndexRange &boxes,
                       FmmOperators &ops);

}  // namespace aceops::fmm

#endif
