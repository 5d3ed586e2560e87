// Host arrays are read through base, lower bounds and byte strides only.
#include "boundary/host_view.h"

#include <gtest/gtest.h>

#include "host_arrays.h"

namespace aceops::boundary {
namespace {

// Reads arrays built by HostArena back through HostVector and HostMatrix, with lower bounds and
// spacings that differ from a plain contiguous array. The arena fills the descriptor first, the
// view is then built from it, and each index must give the value stored for it.
TEST(HostViewTest, VectorsWithOtherLowerBoundsAndWiderStrides) {
    test::HostArena arena;
    struct Case {
        int64_t lower;
        int64_t spacing;
    };
    for (const Case c : {Case{1, 1}, Case{-3, 1}, Case{7, 3}, Case{0, 5}}) {
        ArrayDescriptor1 d;
        arena.vector<int32_t>(d, c.lower, {10, 20, 30, 40}, c.spacing);
        const HostVector<int32_t> v(d);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(v(c.lower + i), 10 * (i + 1)) << c.lower << " " << c.spacing;
    }
}

TEST(HostViewTest, DoublesAtOddStrides) {
    test::HostArena arena;
    ArrayDescriptor1 d;
    arena.vector<double>(d, 2, {0.5, -1.25, 3.0}, 2);
    const HostVector<double> v(d);
    EXPECT_EQ(v(2), 0.5);
    EXPECT_EQ(v(3), -1.25);
    EXPECT_EQ(v(4), 3.0);
}

TEST(HostViewTest, MatricesWithPaddedColumns) {
    test::HostArena arena;
    ArrayDescriptor2 d;
    // (row, axis) with rows 0..2 and axes 1..3, column-major.
    arena.matrix<int32_t>(d, 0, 1, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}, 2);
    const HostMatrix<int32_t> m(d);
    EXPECT_EQ(m(0, 1), 1);
    EXPECT_EQ(m(2, 1), 3);
    // The first entry of the second column: a view that took the column step from the row count
    // would miss it, as the columns are padded.
    EXPECT_EQ(m(0, 2), 4);
    EXPECT_EQ(m(1, 3), 8);
    EXPECT_EQ(m(2, 3), 9);
}

}  // namespace
}  // namespace aceops::boundary
