// What kind of level each level of an ACE set-up is, and the translations of
// an offset level. A pair-list level has one translation per listed pair; an
// offset level one per interaction offset, whatever its boxes.
#ifndef ACEOPS_ACE_LEVELS_H
#define ACEOPS_ACE_LEVELS_H

#include <cstdint>
#include <limits>

namespace aceops::ace {

// Level l lists its pairs when it is root_level + 2, or when it is the first
// level and the method is the keyword; every other level enumerates offsets.
inline bool is_pair_list_level(int64_t level, int64_t root_level, int64_t first_level,
                               bool keyword) {
    return level == root_level + 2 || (keyword && level == first_level);
}

// (4M+3)^3 - (2M+1)^3 interaction offsets for near width M (none when M < 0
// makes it non-positive); saturated where it would not fit in 64 bits.
inline int64_t offset_count(int32_t near_width) {
    // Beyond these widths the cube no longer fits in 64 bits; no block that
    // large can be allocated anyway, and a negative width has no offsets.
    constexpr int64_t widest = int64_t{1} << 18;
    if (near_width > widest) return std::numeric_limits<int64_t>::max();
    if (near_width < -widest) return -1;
    const int64_t s = 4 * int64_t{near_width} + 3, a = 2 * int64_t{near_width} + 1;
    return s * s * s - a * a * a;
}

// Visits the interaction offsets in their numbered order: z slowest, x
// fastest, components in -(2M+1)..2M+1, skipping the near triples.
template <class Visit>
void for_each_offset(int32_t near_width, Visit visit) {
    const int64_t m = near_width;
    const int64_t w = 2 * m + 1;
    int64_t v = 0;
    for (int64_t z = -w; z <= w; ++z)
        for (int64_t y = -w; y <= w; ++y)
            for (int64_t x = -w; x <= w; ++x) {
                if (x >= -m && x <= m && y >= -m && y <= m && z >= -m && z <= m) continue;
                visit(++v, x, y, z);
            }
}

}  // namespace aceops::ace

#endif
