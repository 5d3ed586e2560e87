/*
 * Completes and checks a Config. with_nodes turns zero node counts into counts derived from the
 * order, while validate tests the fields in turn and returns the words for the first rule broken.
 * validate lets zero counts pass, so it can run before with_nodes.
 */
#include "config.h"

#include <algorithm>
#include <cmath>

#include "aceops/aceops.h"

namespace aceops::tool {

Config with_nodes(Config c) {
    // Theta is settled first because phi doubles it: order 4 gives 10 and 20 nodes, order 0 gives
    // 4 and 8.
    if (c.theta_count == 0) c.theta_count = std::max(4, 2 * c.order + 2);
    if (c.phi_count == 0) c.phi_count = 2 * c.theta_count;
    return c;
}

std::string validate(const Config &c) {
    const auto range = [](int low, int high) {
        return std::to_string(low) + ".." + std::to_string(high);
    };
    if (c.finest_level < smallest_finest_level || c.finest_level > largest_finest_level)
        return "the finest level must lie in " + range(smallest_finest_level, largest_finest_level);
    if (c.first_level < coarsest_ace_level || c.last_level > c.finest_level ||
        c.first_level > c.last_level)
        return "the level range must satisfy " + std::to_string(coarsest_ace_level) +
               " <= first <= last <= finest";
    if (c.order < 0 || c.order > ACEOPS_LARGEST_VERIFIED_ORDER)
        return "the order must lie in " + range(0, ACEOPS_LARGEST_VERIFIED_ORDER);
    if (c.near_width < 0 || c.near_width > largest_near_width)
        return "the near width must lie in " + range(0, largest_near_width);
    // Level l has 2^l boxes along an edge; level 2 has 4, just enough for near width 2. The level
    // checks above keep the shift within range.
    if ((1 << c.first_level) < c.near_width + 2)
        return "the first level has too few boxes for a well-separated pair at this near width";
    if (!(c.k >= 0) || !std::isfinite(c.k)) return "the wavenumber must be a finite number >= 0";
    if (!(c.box_edge > 0) || !std::isfinite(c.box_edge))
        return "the box edge must be a finite number > 0";
    if (c.fmm_level < 0 || c.fmm_level >= c.finest_level)
        return "the FMM level must lie in 0..finest-1";
    if (c.theta_count < 0 || c.phi_count < 0 || c.theta_count > largest_theta_count ||
        c.phi_count > largest_phi_count)
        return "node counts must lie in " + range(0, largest_theta_count) + " (theta) and " +
               range(0, largest_phi_count) + " (phi); 0 chooses them";
    return "";
}

}  // namespace aceops::tool
