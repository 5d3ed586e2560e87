// The packed multi-index order, its tables and factorials.
#include "kernels/layout.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace aceops::kernels {
namespace {

// Checks the one-based packed numbering of exponent triples (ax, ay, az), in which lower total
// orders come first and, within an order, ax and then ay ascend. The fixture sizes its vectors for
// one maximum order, has the fill functions write the order bounds, the position cube and the
// exponent table, and offers lookups in both directions. The tests hold these tables against
// literal values, then against the direct formula and the incremental walk, so the separate routes
// to a position must agree. Factorials are checked on their own.
struct Tables {
    explicit Tables(int32_t n)
        : max_order(n),
          first(n + 1),
          last(n + 1),
          positions(static_cast<std::size_t>((n + 1) * (n + 1) * (n + 1))),
          exponents(static_cast<std::size_t>(3 * term_count(n))) {
        fill_order_blocks(n, first.data(), last.data());
        fill_position_table(n, positions.data());
        fill_exponent_table(n, exponents.data());
    }
    // The cube has x running fastest, then y, then z. With max_order 2, (1, 1, 0) reads cell 1 + 3
    // * 1 = 4, which holds 9. Each exponent must lie in 0..max_order.
    int32_t position(int ax, int ay, int az) const {
        const int side = max_order + 1;
        return positions[static_cast<std::size_t>(ax + side * (ay + side * az))];
    }
    // The table is stored by columns: all ax, then all ay, then all az. With max_order 2 there are
    // 10 rows, so position 9 reads elements 8, 18 and 28, giving (1, 1, 0). Position 0 would wrap
    // to a huge row.
    std::array<int32_t, 3> exponent(int position) const {
        const std::size_t rows = static_cast<std::size_t>(term_count(max_order));
        const std::size_t row = static_cast<std::size_t>(position - 1);
        return {exponents[row], exponents[row + rows], exponents[row + 2 * rows]};
    }
    int32_t max_order;
    std::vector<int32_t> first, last, positions, exponents;
};

TEST(LayoutTest, TermCounts) {
    const int32_t expected[] = {1, 4, 10, 20, 35, 56, 84, 120, 165};
    for (int n = 0; n <= 8; ++n) EXPECT_EQ(term_count(n), expected[n]) << n;
    EXPECT_EQ(term_count(-1), 0);
    EXPECT_EQ(term_count(-7), 0);
    EXPECT_EQ(term_count(30), 31 * 32 * 33 / 6);
}

TEST(LayoutTest, FirstTenPositions) {
    const std::array<int32_t, 3> expected[] = {{0, 0, 0}, {0, 0, 1}, {0, 1, 0}, {1, 0, 0},
                                               {0, 0, 2}, {0, 1, 1}, {0, 2, 0}, {1, 0, 1},
                                               {1, 1, 0}, {2, 0, 0}};
    const Tables t(2);
    for (int p = 1; p <= 10; ++p) {
        const auto &a = expected[p - 1];
        EXPECT_EQ(t.exponent(p), a) << p;
        EXPECT_EQ(t.position(a[0], a[1], a[2]), p) << p;
        EXPECT_EQ(packed_position(a[0], a[1], a[2]), p) << p;
    }
}

TEST(LayoutTest, OrderZeroTables) {
    const Tables t(0);
    EXPECT_EQ(t.first[0], 1);
    EXPECT_EQ(t.last[0], 1);
    EXPECT_EQ(t.position(0, 0, 0), 1);
    EXPECT_EQ(t.exponent(1), (std::array<int32_t, 3>{0, 0, 0}));
}

TEST(LayoutTest, OrderTwoCells) {
    const Tables t(2);
    EXPECT_EQ(t.position(1, 1, 0), 9);
    EXPECT_EQ(t.position(0, 0, 2), 5);
    // The cube also has cells for triples above the maximum order; they hold 0, which is no valid
    // position.
    EXPECT_EQ(t.position(2, 1, 0), 0) << "order 3 exceeds the maximum";
    EXPECT_EQ(t.position(2, 2, 2), 0);
}

TEST(LayoutTest, TablesAgreeForHigherOrders) {
    for (int32_t n : {1, 5, 12, 30}) {
        const Tables t(n);
        int32_t cells_with_position = 0;
        for (int az = 0; az <= n; ++az)
            for (int ay = 0; ay <= n; ++ay)
                for (int ax = 0; ax <= n; ++ax) {
                    const int32_t p = t.position(ax, ay, az);
                    if (ax + ay + az > n) {
                        EXPECT_EQ(p, 0);
                        continue;
                    }
                    ++cells_with_position;
                    // This must be fatal: a wrong p would make the exponent lookup below read
                    // outside its table.
                    ASSERT_EQ(p, packed_position(ax, ay, az));
                    ASSERT_EQ(t.exponent(p), (std::array<int32_t, 3>{ax, ay, az}));
                }
        EXPECT_EQ(cells_with_position, term_count(n));
        for (int32_t order = 0; order <= n; ++order) {
            // For order 2 the bounds are 4 + 1 = 5 and 10, both inclusive.
            EXPECT_EQ(t.first[order], term_count(order - 1) + 1);
            EXPECT_EQ(t.last[order], term_count(order));
            EXPECT_EQ(t.exponent(t.first[order]), (std::array<int32_t, 3>{0, 0, order}));
            EXPECT_EQ(t.exponent(t.last[order]), (std::array<int32_t, 3>{order, 0, 0}));
        }
    }
}

// Starting at every position, not just 1, tests that the walk can recover its triple from a
// position alone, including in the middle of an order.
TEST(LayoutTest, WalkFromAnyPositionFollowsTheExponentTable) {
    const Tables t(7);
    const int32_t positions = static_cast<int32_t>(term_count(7));
    for (int32_t start = 1; start <= positions; ++start) {
        PackedWalk alpha(start);
        for (int32_t p = start; p <= positions; ++p, alpha.next()) {
            ASSERT_EQ((std::array<int32_t, 3>{alpha.x, alpha.y, alpha.z}), t.exponent(p))
                << "from " << start << " at " << p;
            ASSERT_EQ(alpha.order, alpha.x + alpha.y + alpha.z);
        }
    }
}

TEST(LayoutTest, Factorials) {
    EXPECT_EQ(factorial(0), 1.0);
    // Negative arguments give 1, like the empty product.
    EXPECT_EQ(factorial(-1), 1.0);
    EXPECT_EQ(factorial(-40), 1.0);
    EXPECT_EQ(factorial(1), 1.0);
    EXPECT_EQ(factorial(20), 2432902008176640000.0);
    // 22! = 1124000727777607680000 is exactly representable.
    EXPECT_EQ(factorial(22), 1124000727777607680000.0);
    // 170! is about 7.3e306 and still fits a double; 171! is about 1.2e309 and overflows to
    // infinity.
    EXPECT_TRUE(std::isinf(factorial(171)));
    EXPECT_FALSE(std::isinf(factorial(170)));
}

}  // namespace
}  // namespace aceops::kernels
