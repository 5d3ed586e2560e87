#ifndef ACEOPS_FMM_SETUP_H
#define ACEOPS_FMM_SETUP_H

#include "aceops/aceops.h"
#include "boundary/store_finding.h"

namespace aceops::fmm {

// Builds the hybrid's tables for the FMM level into an enabled configuration
// (the caller tested both switches) with at most `threads` threads; notes
// the first stored value that is not finite in `finding`.
void set_up(const double &k, const TreeGeometry &geometry, const BoxRanges &tree,
            const LevelTable &level, const FmmSettings &settings, FmmOperators &ops, int threads,
            boundary::StoreFinding &finding);

// Frees what set_up allocated, in the fixed release order.
void release(const BoxRanges &tree, const LevelTable &level, FmmOperators &ops);

}  // namespace aceops::fmm

#endif
