#include "fmm/sizes.h"

#include <algorithm>
#include <limits>

#include "kernels/layout.h"

namespace aceops::fmm {

HybridSizes hybrid_sizes(const boundary::TreeView &tree, const boundary::LevelView &level,
                         const FmmSettings &settings) {
    HybridSizes s;
    s.level = level.fmm_level();
    s.directions = level.direction_count(s.level);
    s.last_direction = s.directions + 2;
    const boundary::IndexRange boxes = tree.boxes(s.level);
    s.first_box = static_cast<int32_t>(boxes.lower);
    s.last_box = static_cast<int32_t>(boxes.upper);
    s.order = settings.order;
    s.terms = std::max<int64_t>(settings.term_count, 0);

    constexpr int64_t int32_max = std::numeric_limits<int32_t>::max();
    int32_t n = -1;
    while (n < s.order && kernels::term_count(n) < s.terms &&
           kernels::term_count(n + 1) <= int32_max)
        ++n;
    s.computed_order = n;
    s.computed_terms = kernels::term_count(n);
    return s;
}

}  // namespace aceops::fmm
