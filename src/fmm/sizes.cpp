#include "fmm/sizes.h"

#include <algorithm>
#include <limits>

#include "boundary/host_view.h"

namespace aceops::fmm {

using boundary::HostVector;

HybridSizes hybrid_sizes(const BoxRanges &tree, const LevelTable &level,
                         const FmmSettings &settings) {
    HybridSizes s;
    s.level = level.fmm_level;
    s.directions = HostVector<int32_t>(level.direction_count)(s.level);
    s.last_direction = s.directions + 2;
    s.first_box = HostVector<int32_t>(tree.first_box)(s.level);
    s.last_box = HostVector<int32_t>(tree.last_box)(s.level);
    s.order = settings.order;
    s.terms = std::max<int64_t>(settings.term_count, 0);

    constexpr int64_t int32_max = std::numeric_limits<int32_t>::max();
    int32_t n = -1;
    while (n < s.order && term_count_wide(n) < s.terms && term_count_wide(n + 1) <= int32_max) ++n;
    s.computed_order = n;
    s.computed_terms = term_count_wide(n);
    return s;
}

}  // namespace aceops::fmm
