// FMM_ACE_ALGORITHM_1: the FMM-ACE tables of one FMM level.
#ifndef ACEOPS_FMM_SET_UP_TABLES_H
#define ACEOPS_FMM_SET_UP_TABLES_H

#include "aceops/aceops.h"
#include "boundary/finding.h"
#include "boundary/host_records.h"

namespace aceops::fmm {

// Builds the hybrid's tables for the FMM level into an enabled configuration
// (the caller tested both switches) with at most `threads` threads; returns
// the first stored value that is not finite, or work memory the run time
// did not hand out.
[[nodiscard]] boundary::Finding set_up_tables(double k, const boundary::GeometryView &geometry,
                                              const boundary::TreeView &tree,
                                              const boundary::LevelView &level,
                                              const FmmSettings &settings, FmmOperators &ops,
                                              int threads);

}  // namespace aceops::fmm

#endif
