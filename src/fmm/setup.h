#ifndef ACEOPS_FMM_SETUP_H
#define ACEOPS_FMM_SETUP_H

#include "aceops/aceops.h"

namespace aceops::fmm {

// Builds the hybrid's tables for the FMM level into an enabled configuration
// (the caller tested both switches).
void set_up(const double &k, const TreeGeometry &geometry, const BoxRanges &tree,
            const LevelTable &level, const FmmSettings &settings, FmmOperators &ops);

// Frees what set_up allocated, in the fixed release order.
void release(const BoxRanges &tree, const LevelTable &level, FmmOperators &ops);

}  // namespace aceops::fmm

#endif
