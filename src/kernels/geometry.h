// Box sizes and child offsets of the host's octree. Levels are numbered so
// that a larger number means smaller boxes; `box_edge` is the edge at
// `finest_level`.
#ifndef ACEOPS_KERNELS_GEOMETRY_H
#define ACEOPS_KERNELS_GEOMETRY_H

#include <array>
#include <cmath>
#include <cstdint>

#include "aceops/aceops.h"

namespace aceops::kernels {

// 2^e as the host forms it in 32-bit integers: exact for
// 0 <= e <= ACEOPS_LARGEST_LEVEL_SPAN (30) and 0 for e < 0. Beyond that the
// host's integer would overflow; we keep the exact power instead of a wrapped
// value.
inline double power_of_two(int64_t e) {
    if (e < 0) return 0.0;
    if (e <= ACEOPS_LARGEST_LEVEL_SPAN) return static_cast<double>(int32_t{1} << e);
    return std::ldexp(1.0, static_cast<int>(e < 2000 ? e : 2000));
}

// Edge of a box at `level`.
inline double level_edge(double box_edge, int32_t finest_level, int32_t level) {
    return box_edge * power_of_two(int64_t{finest_level} - level);
}

// Edge of a child of a box at `parent_level`: half the parent's edge.
inline double child_edge(double box_edge, int32_t finest_level, int32_t parent_level) {
    return (box_edge * 0.5) * power_of_two(int64_t{finest_level} - parent_level);
}

// Centre of the child in octant o = ox + 2 oy + 4 oz (1 = positive side)
// minus the centre of its parent, for child edge h: every component is +-h/2.
inline std::array<double, 3> child_offset(int octant, double h) {
    return {((octant & 1) - 0.5) * h, (((octant >> 1) & 1) - 0.5) * h,
            (((octant >> 2) & 1) - 0.5) * h};
}

}  // namespace aceops::kernels

#endif
