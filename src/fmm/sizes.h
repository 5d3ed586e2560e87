// The sizes of one hybrid set-up, read once from the host's records. The
// host promises direction count = theta_count * phi_count, P >= 0 and
// term_count = T(P);
// the derived bounds below keep every write inside the arrays we allocate
// when it does not keep that promise.
#ifndef ACEOPS_FMM_SIZES_H
#define ACEOPS_FMM_SIZES_H

#include <cstdint>

#include "aceops/aceops.h"
#include "boundary/host_records.h"

namespace aceops::fmm {

struct HybridSizes {
    int32_t level = 0;                 // L, the FMM level
    int64_t directions = 0;            // the direction count as the host gives it
    int64_t last_direction = 0;        // directions + 2: they run -1..last (none below -3)
    boundary::IndexRange boxes{0, 0};  // first_box(L)..last_box(L)
    int32_t order = 0;                 // P as the host gives it
    int64_t terms = 0;                 // max(term_count, 0), the tables' position extent
    // Orders 0..computed_order are evaluated: P, but no further than the
    // block that reaches position `terms` (and never past int32 positions).
    int32_t computed_order = -1;
    int64_t computed_terms = 0;  // T(computed_order), the scratch vectors' length
};

HybridSizes hybrid_sizes(const boundary::TreeView &tree, const boundary::LevelView &level,
                         const FmmSettings &settings);

}  // namespace aceops::fmm

#endif
