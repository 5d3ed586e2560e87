// One derivative tensor per class of grid offsets: the class of an offset,
// the tensor of a member taken from its class representative, and the
// translation slices built from them against fresh evaluations.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "ace/derivative_symmetry.h"
#include "ace/levels.h"
#include "ace_test_trees.h"
#include "kernels/green_derivatives.h"
#include "kernels/layout.h"
#include "kernels/single_precision.h"
#include "layout_tables.h"
#include "worst_error.h"

namespace aceops {
namespace {

using ace::classify;
using ace::GridOffset;
using test::AceTest;
using cd = std::complex<double>;
using test::fact;
using test::packed;

TEST(OffsetClassTest, RepresentativeAxesAndSigns) {
    struct Case {
        GridOffset d, representative;
        std::array<int8_t, 3> axis;
        uint8_t reflected;
    };
    const Case cases[] = {
        {{3, 2, 1}, {3, 2, 1}, {0, 1, 2}, 0},   {{-3, 2, 1}, {3, 2, 1}, {0, 1, 2}, 1},
        {{3, -1, 2}, {3, 2, 1}, {0, 2, 1}, 2},  {{1, 2, -3}, {3, 2, 1}, {2, 1, 0}, 4},
        {{0, -2, -2}, {2, 2, 0}, {1, 2, 0}, 6}, {{1, 1, 0}, {1, 1, 0}, {0, 1, 2}, 0},
        {{0, 0, -5}, {5, 0, 0}, {2, 0, 1}, 4},  {{0, 0, 0}, {0, 0, 0}, {0, 1, 2}, 0},
    };
    for (const Case &c : cases) {
        const ace::OffsetClass k = classify(c.d);
        EXPECT_EQ(k.representative, c.representative) << c.d[0] << c.d[1] << c.d[2];
        EXPECT_EQ(k.axis, c.axis) << c.d[0] << c.d[1] << c.d[2];
        EXPECT_EQ(k.reflected, c.reflected) << c.d[0] << c.d[1] << c.d[2];
        EXPECT_EQ(k.identity(), c.d == c.representative);
    }
    // The 316 offsets of near width 1 fall into 16 classes.
    std::vector<GridOffset> classes;
    ace::for_each_offset(1, [&](int64_t, int64_t x, int64_t y, int64_t z) {
        const GridOffset r = classify({x, y, z}).representative;
        if (std::find(classes.begin(), classes.end(), r) == classes.end()) classes.push_back(r);
    });
    EXPECT_EQ(classes.size(), 16u);
}

// Tables of one set-up of order p, and fresh tensors at grid offsets.
struct SetUpLayout : reference::LayoutTables {
    explicit SetUpLayout(int p) : LayoutTables(p) {}
    std::vector<cd> tensor(double k, const GridOffset &d, double edge) const {
        const double r[3] = {static_cast<double>(d[0]) * edge, static_cast<double>(d[1]) * edge,
                             static_cast<double>(d[2]) * edge};
        std::vector<cd> out(static_cast<std::size_t>(layout.rows));
        kernels::green_derivatives_up_to(k, r, 2 * layout.order, layout.factorials, out.data());
        return out;
    }
};

TEST(TensorSymmetryTest, MembersAgreeWithFreshEvaluations) {
    // Reflections only: the same values as a fresh evaluation at the
    // member's own vector, since every term of every sum changes sign
    // together (only an exact zero may carry the other sign).
    // Permutations: the kernel's sums over the axes run in another order,
    // so the agreement is to rounding, within a few ulps of each order's
    // largest entry.
    const SetUpLayout l(6);
    const ace::TensorSymmetry symmetry(l.layout);
    const double k = 1.9, edge = 0.37;
    int reflected = 0, permuted = 0;
    ace::for_each_offset(1, [&](int64_t, int64_t x, int64_t y, int64_t z) {
        const GridOffset d = {x, y, z};
        const ace::OffsetClass c = classify(d);
        const std::vector<cd> representative = l.tensor(k, c.representative, edge);
        const std::vector<cd> fresh = l.tensor(k, d, edge);
        std::vector<cd> member(fresh.size());
        symmetry.member_tensor(c, representative.data(), member.data());
        if (c.permutation == 0) {
            ++reflected;
            for (std::size_t p = 0; p < fresh.size(); ++p)
                ASSERT_TRUE(member[p] == fresh[p]) << x << " " << y << " " << z << " at " << p;
            return;
        }
        ++permuted;
        for (int32_t n = 0; n <= 2 * l.layout.order; ++n) {
            const int32_t from = kernels::term_count(n - 1), to = kernels::term_count(n);
            double largest = 0;
            for (int32_t p = from; p < to; ++p) largest = std::max(largest, std::abs(fresh[p]));
            const auto worst =
                test::worst_error(member.data() + from, fresh.data() + from, to - from, largest);
            ASSERT_LE(worst.error(), 4e-16)
                << x << " " << y << " " << z << " order " << n << ", in the block: " << worst;
        }
    });
    EXPECT_GT(reflected, 0);
    EXPECT_GT(permuted, 0);
}

TEST_F(AceTest, SlicesAreTheRoundedProductsOfDerivativeAndWeight) {
    // Through the set-up: op(i, m, t) = single(D(alpha + beta) w(beta)) with
    // D fresh at the vector of translation t, position and weight from the
    // rule. Near width 3 has 100 classes of offsets, more than a level's
    // tensor cache holds: its slots are evicted and reused within the level.
    // The pair list names 100 classes too, each twice, the second time after
    // its slot may have gone to another class.
    const int order = 2;
    const double k = 0.8, edge = 0.5;
    struct Case {
        const char *name;
        int near_width;
        bool pair_list;
    };
    const Case cases[] = {{"offsets, near width 1 (16 classes)", 1, false},
                          {"offsets, near width 3 (100 classes)", 3, false},
                          {"pairs of 100 classes, each listed twice", 1, true}};
    for (const Case &c : cases) {
        test::TreeShape shape;
        shape.finest_level = 3;
        shape.root_level = c.pair_list ? 1 : 5;
        shape.near_width = c.near_width;
        shape.box_edge = edge;
        const int origin = shape.add_box(3, {0, 0, 0});
        std::vector<GridOffset> listed;  // grid offset of each pair, in pair order
        if (c.pair_list) {
            std::vector<int> partners;
            for (int a = 0; a <= 7; ++a)
                for (int b = a; b <= 7; ++b)
                    for (int z = b; z <= 7; ++z) {
                        if (z < 4) continue;
                        // A member of the class, not its representative.
                        const std::array<int, 3> grid = {-b, z, a};
                        partners.push_back(shape.add_box(3, grid));
                        listed.push_back({b, -z, -a});
                    }
            ASSERT_EQ(partners.size(), 100u);
            const std::size_t n = partners.size();
            for (int round = 0; round < 2; ++round)
                for (std::size_t i = 0; i < n; ++i) {
                    const std::size_t at = round == 0 ? i : n - 1 - i;
                    shape.pairs[3].push_back({origin, partners[at]});
                    if (round == 1) listed.push_back(listed[at]);
                }
        } else {
            ace::for_each_offset(c.near_width, [&](int64_t, int64_t x, int64_t y, int64_t z) {
                listed.push_back({x, y, z});
            });
        }
        test::HostRecords r;
        r.install(shape);
        r.k = k;
        r.set_ace(3, 3, order);
        test::set_up(r);
        const ArrayDescriptor3 &op = test::block(r.ace.translations, 3);
        ASSERT_EQ(op.dim[2].extent, static_cast<int64_t>(listed.size())) << c.name;
        const SetUpLayout l(order);
        const auto list = packed(order);
        for (std::size_t t = 0; t < listed.size(); ++t) {
            const GridOffset &g = listed[t];
            const std::vector<cd> d = l.tensor(k, g, edge);
            const bool exact = classify(g).permutation == 0;
            const int64_t third = static_cast<int64_t>(t) + op.dim[2].lower;
            for (std::size_t m = 0; m < list.size(); ++m)
                for (std::size_t i = 0; i < list.size(); ++i) {
                    const auto &a = list[i], &b = list[m];
                    const int32_t p =
                        kernels::packed_position(a[0] + b[0], a[1] + b[1], a[2] + b[2]);
                    const double w =
                        fact(b[0] + b[1] + b[2]) / (fact(b[0]) * fact(b[1]) * fact(b[2]));
                    const cd want = d[static_cast<std::size_t>(p - 1)] * w;
                    const std::complex<float> got = test::entry(op, static_cast<int64_t>(i) + 1,
                                                                static_cast<int64_t>(m) + 1, third);
                    if (exact) {
                        ASSERT_EQ(got.real(), kernels::to_single(want.real()))
                            << c.name << ": " << third << " " << i << " " << m;
                        ASSERT_EQ(got.imag(), kernels::to_single(want.imag()))
                            << c.name << ": " << third << " " << i << " " << m;
                    } else {
                        ASSERT_NEAR(got.real(), want.real(), 1.2e-7 * std::abs(want) + 1e-300)
                            << c.name << ": " << third << " " << i << " " << m;
                        ASSERT_NEAR(got.imag(), want.imag(), 1.2e-7 * std::abs(want) + 1e-300)
                            << c.name << ": " << third << " " << i << " " << m;
                    }
                }
        }
        test::release(r);
    }
}

}  // namespace
}  // namespace aceops
