/*
 * Derives the loop bounds and extents of one set-up from the host's records, clamping a negative
 * term count to zero and limiting the order to what the tables can hold.
 */
#include "fmm/sizes.h"

#include <algorithm>
#include <limits>

#include "kernels/layout.h"

namespace aceops::fmm {

HybridSizes hybrid_sizes(const boundary::TreeView &tree, const boundary::LevelView &level,
                         const FmmSettings &settings) {
    HybridSizes sizes;
    sizes.level = level.fmm_level();
    sizes.directions = level.direction_count(sizes.level);
    sizes.last_direction = sizes.directions + 2;
    sizes.boxes = tree.boxes(sizes.level);
    sizes.order = settings.order;
    sizes.terms = std::max<int64_t>(settings.term_count, 0);

    constexpr int64_t int32_max = std::numeric_limits<int32_t>::max();
    int32_t n = -1;
    // With order 3 and 5 terms, n climbs to 2, since T(1) = 4 is below 5 and T(2) = 10 is not;
    // `computed_terms` is then 10, more than `terms`. A negative order leaves n at -1.
    while (n < sizes.order && kernels::term_count(n) < sizes.terms &&
           kernels::term_count(n + 1) <= int32_max)
        ++n;
    sizes.computed_order = n;
    sizes.computed_terms = kernels::term_count(n);
    return sizes;
}

}  // namespace aceops::fmm
