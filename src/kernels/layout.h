// The packed multi-index order shared by every expansion and operator.
// Conventions: a multi-index (ax, ay, az) of order n = ax + ay + az; orders
// ascend; inside an order block ax varies slowest, then ay, az = n - ax - ay.
// Positions are 1-based.
#ifndef ACEOPS_KERNELS_LAYOUT_H
#define ACEOPS_KERNELS_LAYOUT_H

#include <cstdint>

namespace aceops::kernels {

// (n+1)(n+2)/2 multi-indices of order n; 0 for n < 0.
constexpr int32_t block_size(int32_t n) { return n < 0 ? 0 : (n + 1) * (n + 2) / 2; }

// T(n) = (n+1)(n+2)(n+3)/6: multi-indices of orders 0..n; 0 for n < 0.
// In 64 bits; below n = 1800 it fits the host's 32-bit integers.
constexpr int64_t term_count(int64_t n) { return n < 0 ? 0 : (n + 1) * (n + 2) * (n + 3) / 6; }

// 0-based index of (ax, ay, n - ax - ay) inside its order block.
constexpr int32_t index_in_block(int32_t n, int32_t ax, int32_t ay) {
    return ax * (n + 1) - ax * (ax - 1) / 2 + ay;
}

// 1-based packed position of a multi-index. Test-only: the set-ups read
// positions from their tables; the tests hold those against this closed
// form.
constexpr int32_t packed_position(int32_t ax, int32_t ay, int32_t az) {
    const int32_t n = ax + ay + az;
    return n * (n + 1) * (n + 2) / 6 + index_in_block(n, ax, ay) + 1;
}

// The multi-indices in packed order, from the one at a 1-based position on.
struct PackedWalk {
    int32_t order = 0, x = 0, y = 0, z = 0;
    explicit PackedWalk(int64_t position) {
        while (term_count(order) < position) ++order;
        int64_t rest = position - term_count(order - 1) - 1;
        while (rest > order - x) rest -= order - x++ + 1;
        y = static_cast<int32_t>(rest);
        z = order - x - y;
    }
    void next() {
        if (z > 0) {
            ++y, --z;
        } else if (x < order) {
            ++x, y = 0, z = order - x;
        } else {
            ++order, x = y = 0, z = order;
        }
    }
};

// i! accumulated in double: 1 for i <= 0, exact to 22!, +inf from 171!.
double factorial(int32_t n);

// Layout tables for maximum order max_order, written into caller storage:
//   first/last: max_order + 1 entries each (orders 0..max_order);
//   position_table: (max_order + 1)^3 cells, ax fastest, then ay, then az,
//     0 where the order exceeds max_order;
//   exponent_table: T(max_order) x 3, column-major (position fastest).
void fill_order_blocks(int32_t max_order, int32_t *first_position, int32_t *last_position);
void fill_position_table(int32_t max_order, int32_t *position_table);
void fill_exponent_table(int32_t max_order, int32_t *exponent_table);

}  // namespace aceops::kernels

#endif
