/*
 * Builds the tables that map multi-indices to 1-based packed positions and back. Both directions
 * are numbered by the same visitor, so for equal max_order the position and exponent tables are
 * inverse to each other.
 */
#include "kernels/layout.h"

#include <cstddef>

namespace aceops::kernels {

double factorial(int32_t n) {
    double product = 1.0;
    for (int32_t i = 2; i <= n; ++i) product *= i;
    return product;
}

void fill_order_blocks(int32_t max_order, int32_t *first_position, int32_t *last_position) {
    int32_t count = 0;
    for (int32_t n = 0; n <= max_order; ++n) {
        // Block sizes 1, 3, 6 for orders 0 to 2 give first 1, 2, 5 and last 1, 4, 10.
        first_position[n] = count + 1;
        count += block_size(n);
        last_position[n] = count;
    }
}

namespace {
// Visits the multi-indices of orders 0..max_order in packed order.
template <class Visit>
void for_each_multi_index(int32_t max_order, Visit visit) {
    int32_t position = 0;
    for (int32_t n = 0; n <= max_order; ++n)
        for (int32_t ax = 0; ax <= n; ++ax)
            for (int32_t ay = 0; ay <= n - ax; ++ay) visit(++position, ax, ay, n - ax - ay);
}
}  // namespace

void fill_position_table(int32_t max_order, int32_t *position_table) {
    // Below -1 the conversion to size_t would wrap to a huge side.
    if (max_order < 0) return;
    const std::size_t side = static_cast<std::size_t>(max_order) + 1;
    // Cells with ax + ay + az > max_order are not visited below and keep this 0, which no 1-based
    // position uses.
    for (std::size_t i = 0; i < side * side * side; ++i) position_table[i] = 0;
    for_each_multi_index(max_order, [&](int32_t position, int32_t ax, int32_t ay, int32_t az) {
        position_table[static_cast<std::size_t>(ax) +
                       side * (static_cast<std::size_t>(ay) +
                               side * static_cast<std::size_t>(az))] = position;
    });
}

void fill_exponent_table(int32_t max_order, int32_t *exponent_table) {
    const std::size_t rows = static_cast<std::size_t>(term_count(max_order));
    for (std::size_t i = 0; i < 3 * rows; ++i) exponent_table[i] = -1;
    for_each_multi_index(max_order, [&](int32_t position, int32_t ax, int32_t ay, int32_t az) {
        // For max_order 1 there are 4 rows: position 2 is (0, 0, 1), stored in cells 1, 5 and 9.
        const std::size_t row = static_cast<std::size_t>(position) - 1;
        exponent_table[row] = ax;
        exponent_table[row + rows] = ay;
        exponent_table[row + 2 * rows] = az;
    });
}

}  // namespace aceops::kernels
