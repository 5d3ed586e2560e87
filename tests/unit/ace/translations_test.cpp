// Translation blocks: the numbering of offsets, the entry formula against
// printed derivative values, the far field they reproduce, and the vectors
// where G has no derivatives.
#include "ace/translations.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <vector>

#include "ace/levels.h"
#include "ace_test_trees.h"
#include "boundary/record_component.h"
#include "worst_error.h"

namespace aceops {
namespace {

using test::AceTest;
using test::block;
using test::entry;
using test::HostRecords;
using test::TreeShape;
using cd = std::complex<double>;
using test::fact;
using test::Index;
using test::packed;

cd green(double k, const std::array<double, 3> &r) {
    const double d = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
    return std::exp(cd(0.0, -k * d)) / (4.0 * M_PI * d);
}

// One level (3) of pairs: partner box at the origin, receiving boxes at the
// given grid offsets, pair j+1 = (box j+2, box 1).
TreeShape pair_level(const std::vector<Index> &offsets) {
    TreeShape shape;
    shape.finest_level = 3;
    shape.root_level = 1;  // level 3 lists pairs
    shape.add_box(3, {0, 0, 0});
    for (const Index &o : offsets) {
        const int b = shape.add_box(3, o);
        shape.pairs[3].push_back({b, 1});
    }
    return shape;
}

TreeShape offset_level(int near_width) {
    TreeShape shape;
    shape.finest_level = 3;
    shape.root_level = 5;  // no level lists pairs
    shape.near_width = near_width;
    shape.add_box(3, {0, 0, 0});
    return shape;
}

TEST(OffsetCountTest, ByNearWidth) {
    EXPECT_EQ(ace::offset_count(0), 26);
    EXPECT_EQ(ace::offset_count(1), 316);
    EXPECT_EQ(ace::offset_count(2), 1206);
    EXPECT_EQ(ace::offset_count(-1), 0);
    EXPECT_LT(ace::offset_count(-2), 0);  // an empty range
    EXPECT_EQ(ace::offset_count(INT32_MAX), INT64_MAX) << "saturates instead of overflowing";
    EXPECT_LT(ace::offset_count(INT32_MIN), 0) << "empty, without overflowing";
}

TEST_F(AceTest, ANegativeNearWidthGivesOffsetLevelsWithoutTranslations) {
    for (int32_t width : {-1, -7, INT32_MIN}) {
        test::RecordingRuntime::reset();
        TreeShape shape = offset_level(1);
        shape.near_width = width;
        HostRecords r;
        r.install(shape);
        r.set_ace(3, 3, 2);
        set_up(r);
        const ArrayDescriptor3 &op = block(r.ace.translations, 3);
        EXPECT_EQ(op.dim[2].extent, 0) << width;
        EXPECT_EQ(op.dim[0].extent, 10) << width;
        test::release(r);
        EXPECT_EQ(test::RecordingRuntime::live_blocks(), 0u) << width;
    }
}

TEST(OffsetCountTest, BlocksWhoseSizeOverflowsAreNotWritten) {
    // What a run time might hand out for an absurd near width is never filled.
    ArrayDescriptor3 d{};
    auto served = [&d] { return boundary::RecordComponent<std::complex<float>, 3>(d).served(); };
    d.element_length = 8;
    int dummy = 0;
    d.base = &dummy;
    d.dim[0].extent = d.dim[1].extent = 1;
    d.dim[2].extent = ace::offset_count(INT32_MAX);
    EXPECT_FALSE(served());
    d.dim[2].extent = int64_t{1} << 60;  // 2^63 bytes still fit in 64 bits
    EXPECT_TRUE(served());
    d.base = nullptr;
    EXPECT_FALSE(served()) << "no memory behind a nonempty array";
    d.dim[1].extent = 0;
    EXPECT_TRUE(served()) << "an empty array needs none";
}

TEST_F(AceTest, OffsetNumbersNameTheirGridOffsets) {
    // The slice of offset v equals, bit for bit, the slice of a listed pair
    // whose receiving box lies at that grid offset from its partner.
    struct Case {
        int near_width;
        std::vector<std::pair<int64_t, Index>> numbered;
    };
    const Case cases[] = {
        {0, {{1, {-1, -1, -1}}, {13, {-1, 0, 0}}, {14, {1, 0, 0}}, {26, {1, 1, 1}}}},
        {1,
         {{1, {-3, -3, -3}},
          {7, {3, -3, -3}},
          {8, {-3, -2, -3}},
          {50, {-3, -3, -2}},
          {74, {0, 0, -2}},
          {113, {-3, -1, -1}},
          {114, {-2, -1, -1}},
          {115, {2, -1, -1}},
          {157, {-3, 0, 0}},
          {159, {2, 0, 0}},
          {169, {1, 2, 0}},
          {243, {0, 0, 2}},
          {316, {3, 3, 3}}}},
    };
    for (const Case &c : cases) {
        test::RecordingRuntime::reset();
        HostRecords offsets, pairs;
        offsets.install(offset_level(c.near_width));
        std::vector<Index> grid;
        for (const auto &n : c.numbered) grid.push_back(n.second);
        pairs.install(pair_level(grid));
        for (HostRecords *r : {&offsets, &pairs}) {
            r->k = 0.8;
            r->set_ace(3, 3, 1);
            set_up(*r);
        }
        const ArrayDescriptor3 &by_offset = block(offsets.ace.translations, 3);
        const ArrayDescriptor3 &by_pair = block(pairs.ace.translations, 3);
        ASSERT_EQ(by_offset.dim[2].extent, ace::offset_count(c.near_width));
        for (std::size_t j = 0; j < c.numbered.size(); ++j) {
            const int64_t v = c.numbered[j].first;
            const auto *a = &entry(by_offset, 1, 1, v);
            const auto *b = &entry(by_pair, 1, 1, static_cast<int64_t>(j) + 1);
            EXPECT_EQ(std::memcmp(a, b, 16 * sizeof *a), 0)
                << "M " << c.near_width << " offset " << v;
            const int64_t neighbour = v == 1 ? 2 : v - 1;
            EXPECT_NE(std::memcmp(&entry(by_offset, 1, 1, neighbour), b, 16 * sizeof *a), 0)
                << "slices of neighbouring offsets differ";
        }
    }
}

TEST_F(AceTest, EachLevelTranslatesByItsOwnEdge) {
    // Three offset levels filled in one set-up share their classes of grid
    // offsets, not their tensors: the first entry of a slice is G itself at
    // the offset times that level's edge.
    TreeShape shape;
    shape.finest_level = 4;
    shape.root_level = 5;  // no level lists pairs
    shape.near_width = 1;
    shape.box_edge = 0.5;  // levels 4, 3, 2: edges 0.5, 1, 2
    for (int level = 2; level <= 4; ++level) shape.add_box(level, {0, 0, 0});
    for (int parent = 1; parent <= 2; ++parent)
        shape.box(parent).first_child = shape.box(parent).last_child = parent + 1;
    HostRecords r;
    r.install(shape);
    r.k = 0.9;
    r.set_ace(2, 4, 2);
    set_up(r);
    const double pi = std::acos(-1.0);
    struct Offset {
        int64_t v;
        Index grid;
    };
    for (int level = 2; level <= 4; ++level) {
        const double edge = 0.5 * std::ldexp(1.0, 4 - level);
        for (const Offset &o : {Offset{159, {2, 0, 0}}, Offset{169, {1, 2, 0}}}) {
            const double distance =
                edge * std::sqrt(static_cast<double>(o.grid[0] * o.grid[0] + o.grid[1] * o.grid[1] +
                                                     o.grid[2] * o.grid[2]));
            const cd g = std::exp(cd(0.0, -r.k * distance)) / (4 * pi * distance);
            const std::complex<float> got = entry(block(r.ace.translations, level), 1, 1, o.v);
            EXPECT_NEAR(got.real(), g.real(), 1e-7 * std::abs(g))
                << "level " << level << " v " << o.v;
            EXPECT_NEAR(got.imag(), g.imag(), 1e-7 * std::abs(g))
                << "level " << level << " v " << o.v;
        }
    }
}

// Derivatives of G for k = 2 at R = (0.3, -0.4, 0.5), orders 0..2, as printed.
struct Printed {
    Index alpha;
    cd value;
};
const Printed printed[] = {
    {{0, 0, 0}, {0.0175498316, -0.1111627247}}, {{0, 0, 1}, {-0.1747576645, 0.0863435149}},
    {{0, 1, 0}, {0.1398061316, -0.0690748119}}, {{1, 0, 0}, {-0.1048545987, 0.0518061089}},
    {{0, 0, 2}, {0.1396580013, 0.1359819346}},  {{0, 1, 1}, {-0.3913386643, 0.0293640761}},
    {{0, 2, 0}, {-0.0364443976, 0.1491957688}}, {{1, 0, 1}, {0.2935039982, -0.0220230571}},
    {{1, 1, 0}, {-0.2348031986, 0.0176184457}}, {{2, 0, 0}, {-0.1734129301, 0.1594731955}},
};

TEST_F(AceTest, EntriesAreDerivativesTimesTheWeightOfTheSecondIndex) {
    TreeShape shape = pair_level({{3, -4, 5}});
    shape.box_edge = 0.1;  // level 3 is the finest: R = (0.3, -0.4, 0.5)
    HostRecords r;
    r.install(shape);
    r.k = 2.0;
    r.set_ace(3, 3, 2);
    set_up(r);
    const ArrayDescriptor3 &op = block(r.ace.translations, 3);
    const auto list = packed(2);
    int checked = 0;
    for (std::size_t i = 0; i < list.size(); ++i)
        for (std::size_t m = 0; m < list.size(); ++m) {
            const Index &a = list[i], &b = list[m];
            const Index g = {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
            if (g[0] + g[1] + g[2] > 2) continue;
            const double w = fact(b[0] + b[1] + b[2]) / (fact(b[0]) * fact(b[1]) * fact(b[2]));
            cd d;
            for (const Printed &p : printed)
                if (p.alpha == g) d = p.value;
            const std::complex<float> got =
                entry(op, static_cast<int64_t>(i) + 1, static_cast<int64_t>(m) + 1, 1);
            const double tolerance =
                1e-7 * std::abs(d) * w + 1e-10 * w;  // single rounding, printed digits
            EXPECT_NEAR(got.real(), (d * w).real(), tolerance) << i + 1 << "," << m + 1;
            EXPECT_NEAR(got.imag(), (d * w).imag(), tolerance) << i + 1 << "," << m + 1;
            ++checked;
        }
    EXPECT_EQ(checked, 1 + 2 * 3 + 2 * 6 + 9);
    // (1,6): beta = (0,1,1) has weight 2; (1,7): beta = (0,2,0) weight 1.
    EXPECT_NEAR(entry(op, 1, 6, 1).real(), 2 * -0.3913386643, 1e-7);
    EXPECT_NEAR(entry(op, 1, 7, 1).real(), -0.0364443976, 1e-7);
    // (2,6) and (6,2) share gamma = (0,1,2) at position 12; only the weight
    // of the second index differs, and doubling is exact in single precision.
    EXPECT_EQ(entry(op, 2, 6, 1), entry(op, 6, 2, 1) * 2.0f);
    EXPECT_NE(entry(op, 2, 6, 1), entry(op, 6, 2, 1));
}

TEST_F(AceTest, PairListSlicesFollowTheirPairIndices) {
    // Pairs 5..7 at a pair-list level, order 0: slice t is G at pair t.
    const std::vector<Index> offsets = {{-2, 0, 0}, {0, -3, 0}, {1, 1, 1}};
    TreeShape shape = pair_level(offsets);
    shape.first_pair_number = 5;
    shape.box_edge = 0.25;
    HostRecords r;
    r.install(shape);
    r.k = 1.7;
    r.set_ace(3, 3, 0);
    set_up(r);
    const ArrayDescriptor3 &op = block(r.ace.translations, 3);
    EXPECT_EQ(op.dim[2].lower, 5);
    EXPECT_EQ(op.dim[2].extent, 3);
    for (int t = 5; t <= 7; ++t) {
        const Index &o = offsets[static_cast<std::size_t>(t - 5)];
        const cd g = green(r.k, {0.25 * o[0], 0.25 * o[1], 0.25 * o[2]});
        const std::complex<float> got = entry(op, 1, 1, t);
        EXPECT_NEAR(got.real(), g.real(), 1e-7 * std::abs(g)) << t;
        EXPECT_NEAR(got.imag(), g.imag(), 1e-7 * std::abs(g)) << t;
    }

    test::RecordingRuntime::reset();
    HostRecords none;
    none.install(pair_level({}));  // no pairs listed: an empty range
    none.set_ace(3, 3, 2);
    set_up(none);
    const ArrayDescriptor3 &empty = block(none.ace.translations, 3);
    EXPECT_EQ(empty.dim[2].extent, 0);
    EXPECT_EQ(empty.dim[0].extent, 10);
}

// Field at observers of one box from sources of another, through moments
// M_b = (-rho_s)^b / |b|!, locals L_a = sum_b op(a, b) M_b and the field
// sum_a L_a rho_o^a / a! with a! = ax! ay! az!. Against G(R + rho_o - rho_s).
TEST_F(AceTest, FarFieldThroughTheBlockConvergesToTheDirectField) {
    const double edge = 0.5, k = 1.3;
    const std::vector<std::pair<int64_t, Index>> translations = {{316, {3, 3, 3}},
                                                                 {7, {3, -3, -3}}};
    std::mt19937 random(12345);
    std::uniform_real_distribution<double> in_box(-edge / 2, edge / 2);
    std::vector<std::array<double, 6>> points(12);
    for (auto &p : points)
        for (double &c : p) c = in_box(random);

    double previous = 1e300;
    for (int order = 1; order <= 8; ++order) {
        test::RecordingRuntime::reset();
        TreeShape shape = offset_level(1);
        shape.box_edge = edge;
        HostRecords r;
        r.install(shape);
        r.k = k;
        r.set_ace(3, 3, order);
        set_up(r);
        const ArrayDescriptor3 &op = block(r.ace.translations, 3);
        const auto list = packed(order);
        test::WorstError<std::pair<int64_t, std::size_t>> worst;  // at (offset number, point)
        for (const auto &[v, offset] : translations)
            for (std::size_t j = 0; j < points.size(); ++j) {
                const auto &p = points[j];
                const double s[3] = {p[0], p[1], p[2]}, o[3] = {p[3], p[4], p[5]};
                std::vector<double> moments, observer;
                for (const Index &a : list) {
                    const int n = a[0] + a[1] + a[2];
                    moments.push_back(std::pow(-s[0], a[0]) * std::pow(-s[1], a[1]) *
                                      std::pow(-s[2], a[2]) / fact(n));
                    observer.push_back(std::pow(o[0], a[0]) * std::pow(o[1], a[1]) *
                                       std::pow(o[2], a[2]) /
                                       (fact(a[0]) * fact(a[1]) * fact(a[2])));
                }
                cd field = 0.0;
                for (std::size_t i = 0; i < list.size(); ++i) {
                    cd local = 0.0;
                    for (std::size_t m = 0; m < list.size(); ++m)
                        local += cd(entry(op, static_cast<int64_t>(i) + 1,
                                          static_cast<int64_t>(m) + 1, v)) *
                                 moments[m];
                    field += local * observer[i];
                }
                const std::array<double, 3> x = {offset[0] * edge + o[0] - s[0],
                                                 offset[1] * edge + o[1] - s[1],
                                                 offset[2] * edge + o[2] - s[2]};
                const cd direct = green(k, x);
                worst.add({v, j}, field, direct, std::abs(direct));
            }
        // About a factor 10 per order here (1.5e-1 at P = 1, 2e-8 at P = 8,
        // where single-precision storage sets the floor).
        EXPECT_LT(worst.error(), 0.5 * previous)
            << "order " << order << ", (offset number, point): " << worst;
        previous = worst.error();
        if (order == 8) {
            EXPECT_LT(worst.error(), 1e-7) << "(offset number, point): " << worst;
        }
    }
}

TEST_F(AceTest, ZeroVectorsGiveNaNSlicesAndNothingElse) {
    // A pair of boxes at one grid position, and a level finer than the
    // finest (edge 0), have no derivatives: their slices hold quiet NaNs.
    TreeShape shape = pair_level({{1, 0, 0}, {0, 0, 0}});
    HostRecords r;
    r.install(shape);
    r.set_ace(3, 3, 1);
    set_up(r);
    const ArrayDescriptor3 &op = block(r.ace.translations, 3);
    for (int i = 1; i <= 4; ++i)
        for (int m = 1; m <= 4; ++m) {
            EXPECT_TRUE(std::isfinite(entry(op, i, m, 1).real())) << i << "," << m;
            EXPECT_TRUE(std::isnan(entry(op, i, m, 2).real()) &&
                        std::isnan(entry(op, i, m, 2).imag()));
        }

    test::RecordingRuntime::reset();
    TreeShape fine = offset_level(0);
    fine.finest_level = 2;  // levels 3 and 4 lie below it
    fine.boxes[0].level = 3;
    HostRecords z;
    z.install(fine);
    z.set_ace(3, 4, 1);
    set_up(z);
    for (int l = 3; l <= 4; ++l) {
        const ArrayDescriptor3 &o = block(z.ace.translations, l);
        for (int64_t v = 1; v <= 26; ++v)
            EXPECT_TRUE(std::isnan(entry(o, 1, 1, v).real())) << l << " " << v;
    }
    // The child offsets are 0 too: shifts reduce to the identity.
    for (const ArrayDescriptor1 *shifts : {&z.ace.upward_shifts, &z.ace.downward_shifts})
        for (int o = 0; o < 8; ++o)
            for (int i = 1; i <= 4; ++i)
                for (int m = 1; m <= 4; ++m)
                    EXPECT_EQ(entry(block(*shifts, 3), i, m, o),
                              std::complex<float>(i == m ? 1.0f : 0.0f, 0.0f));
}

TEST_F(AceTest, OrdersBeyondTheKernelRangeStillBuildFiniteBlocks) {
    TreeShape shape = pair_level({{2, 1, 0}});
    HostRecords r;
    r.install(shape);
    r.k = 0.5;
    r.set_ace(3, 3, 16);  // derivatives to order 32
    set_up(r);
    EXPECT_EQ(r.ace.term_count, 969);
    const ArrayDescriptor3 &op = block(r.ace.translations, 3);
    std::size_t finite = 0;
    for (int64_t m = 1; m <= 969; ++m)
        for (int64_t i = 1; i <= 969; ++i) finite += std::isfinite(entry(op, i, m, 1).real());
    EXPECT_EQ(finite, 969u * 969u);
    const cd g = green(0.5, {2.0, 1.0, 0.0});
    EXPECT_NEAR(entry(op, 1, 1, 1).real(), g.real(), 1e-7);
}

}  // namespace
}  // namespace aceops
