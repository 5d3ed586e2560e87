// Read-only view of the layout tables and factorials of one ACE set-up call,
// shared by the translation and shift fills. The tables are the call's own
// contiguous work arrays.
#ifndef ACEOPS_ACE_LAYOUT_VIEW_H
#define ACEOPS_ACE_LAYOUT_VIEW_H

#include <array>
#include <cstddef>
#include <cstdint>

namespace aceops::ace {

struct LayoutView {
    int32_t order = -1;                       // P
    int32_t terms = 0;                        // T(P), the term count
    int32_t side = 0;                         // 2P + 1: edge of position_table
    int32_t rows = 0;                         // T(2P): rows of exponent_table
    const int32_t *first_position = nullptr;  // by order 0..2P
    const int32_t *last_position = nullptr;
    const int32_t *position_table = nullptr;
    const int32_t *exponent_table = nullptr;
    const double *factorials = nullptr;  // 0..4P
    bool ready = false;                  // every table above was handed out and filled

    int32_t position(int32_t ax, int32_t ay, int32_t az) const {
        const std::size_t s = static_cast<std::size_t>(side);
        return position_table[static_cast<std::size_t>(ax) +
                              s * (static_cast<std::size_t>(ay) +
                                   s * static_cast<std::size_t>(az))];
    }
    // Exponents of the multi-index at 1-based packed position p.
    std::array<int32_t, 3> exponents(int32_t p) const {
        const std::size_t row = static_cast<std::size_t>(p) - 1;
        const std::size_t r = static_cast<std::size_t>(rows);
        return {exponent_table[row], exponent_table[row + r], exponent_table[row + 2 * r]};
    }
    double factorial(int32_t i) const { return factorials[i]; }
};

}  // namespace aceops::ace

#endif
