// Upward and downward shift blocks: worked entries, which entries exist, and
// the two re-expansion identities they must satisfy.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "ace_test_trees.h"
#include "worst_error.h"

namespace aceops {
namespace {

using test::AceTest;
using test::block;
using test::entry;
using test::fact;
using test::HostRecords;
using test::Index;
using test::packed;
using test::TreeShape;

// A partial order: of (1,0,0) and (0,1,0) neither is below the other. Where it holds, a - b has no
// negative component, so a shift entry can carry R to the power a - b.
bool below(const Index &b, const Index &a) { return b[0] <= a[0] && b[1] <= a[1] && b[2] <= a[2]; }
double power(const std::array<double, 3> &x, const Index &a) {
    return std::pow(x[0], a[0]) * std::pow(x[1], a[1]) * std::pow(x[2], a[2]);
}
// Bits 0, 1 and 2 of the octant choose the side in x, y and z: set gives +h/2, clear gives -h/2.
// Octant 5 is binary 101, so with h = 1 it gives (0.5, -0.5, 0.5).
std::array<double, 3> child_offset(int o, double h) {
    return {((o & 1) - 0.5) * h, (((o >> 1) & 1) - 0.5) * h, (((o >> 2) & 1) - 0.5) * h};
}

// Parent level first_level .. last_level - 1 of a record whose tree holds one
// box per level; box_edge and finest_level fix the child edge h.
void build(HostRecords &r, double box_edge, int finest, int first, int last, int order) {
    TreeShape shape;
    // The child edge is box_edge doubled once for each level from the child to finest_level: edge
    // 0.25, finest level 4 and child level 3 give h = 0.5.
    shape.box_edge = box_edge;
    shape.finest_level = finest;
    // Keeps offset levels at 26 offsets instead of the 316 of near width 1; the shift tests read
    // no translation block.
    shape.near_width = 0;
    // The level two below the root takes its translations from the pair list, so this makes it the
    // first level, for which no pairs are added.
    shape.root_level = first - 2;
    for (int l = first; l <= last; ++l) shape.add_box(l, {0, 0, 0});
    r.install(shape);
    r.set_ace(first, last, order);
    set_up(r);
}

TEST_F(AceTest, ShiftEntriesOfSmallOrders) {
    // Box edge 1, finest level 4, parent level 3: h = 1, R = (+-0.5, ...).
    HostRecords r;
    // Levels 3..4 leave 3 as the only parent level, and order 2 gives 10 terms, the positions
    // 1..10 used below.
    build(r, 1.0, 4, 3, 4, 2);
    const ArrayDescriptor3 &up = block(r.ace.upward_shifts, 3);
    const ArrayDescriptor3 &down = block(r.ace.downward_shifts, 3);
    struct Case {
        bool upward;
        int i, m, octant;
        float value;
    };
    // Position 1 is the constant, 2, 3 and 4 are z, y and x, 9 is xy and 10 is xx. Upward, row a
    // and column b hold (-R)^(a-b) times binomial(a,b) |b|!/|a|!: for (10,4) that is 2 x 1/2 x
    // -R_x = -0.5. Downward, row b and column a hold R^(a-b)/(a-b)!.
    const Case cases[] = {
        {true, 4, 1, 0, 0.5f},     {true, 4, 1, 1, -0.5f},  // -R_x
        {true, 1, 4, 0, 0.0f},     {true, 1, 4, 1, 0.0f},    {true, 4, 1, 5, -0.5f},
        {true, 3, 1, 5, 0.5f},     {true, 2, 1, 5, -0.5f},    // R = (.5,-.5,.5)
        {true, 9, 4, 5, 0.25f},                               // -R_y / 2
        {true, 10, 4, 5, -0.5f},                              // -R_x
        {true, 10, 1, 5, 0.125f},                             // R_x^2 / 2
        {false, 1, 4, 0, -0.5f},   {false, 1, 4, 1, 0.5f},    // R_x
        {false, 4, 1, 1, 0.0f},    {false, 1, 9, 5, -0.25f},  // R_x R_y
        {false, 1, 10, 5, 0.125f},                            // R_x^2 / 2
        {false, 4, 9, 5, -0.5f},                              // R_y
    };
    // Exact comparison works because the components of R and the factors are powers of two up to
    // sign, so nothing is rounded.
    for (const Case &c : cases)
        EXPECT_EQ(entry(c.upward ? up : down, c.i, c.m, c.octant),
                  std::complex<float>(c.value, 0.0f))
            << (c.upward ? "up " : "down ") << c.i << "," << c.m << " octant " << c.octant;

    test::RecordingRuntime::reset();
    HostRecords zero;
    // Order 0 leaves only the constant term, which a change of centre does not alter, so each 1 x
    // 1 block is 1.
    build(zero, 1.0, 4, 3, 4, 0);
    for (const ArrayDescriptor1 *shifts : {&zero.ace.upward_shifts, &zero.ace.downward_shifts})
        for (int o = 0; o < 8; ++o)
            EXPECT_EQ(entry(block(*shifts, 3), 1, 1, o), std::complex<float>(1.0f, 0.0f));
}

TEST_F(AceTest, ShiftBlocksHoldOnlyTheOrderedPairs) {
    // Upward entries exist where beta <= alpha, downward where alpha >= beta
    // with the smaller index first; the rest keep the zero fill (the run
    // time poisons new blocks), every imaginary part is 0, the diagonal 1.
    for (int order : {1, 2, 4}) {
        test::RecordingRuntime::reset();
        HostRecords r;
        // Levels 2..4 give two parent levels, with h = 1.2 and 0.6. No component of R is zero, so
        // an entry that exists cannot vanish by chance.
        build(r, 0.3, 5, 2, 4, order);
        const auto list = packed(order);
        const int64_t n = static_cast<int64_t>(list.size());
        // Counts the pairs b <= a with |a| <= P. Choosing b and a - b means six non-negative
        // numbers with sum at most P, which is binomial(P + 6, 6): 7 for P = 1 (4 on the diagonal,
        // 3 in the constant's column or row), 28 for P = 2, 210 for P = 4.
        const int64_t visited = static_cast<int64_t>(fact(order + 6) / (fact(order) * fact(6)));
        for (int l : {2, 3})
            for (bool upward : {true, false}) {
                const ArrayDescriptor3 &op =
                    block(upward ? r.ace.upward_shifts : r.ace.downward_shifts, l);
                for (int o = 0; o < 8; ++o) {
                    int64_t nonzero = 0;
                    for (int64_t i = 1; i <= n; ++i)
                        for (int64_t m = 1; m <= n; ++m) {
                            const std::complex<float> e = entry(op, i, m, o);
                            const Index &a = list[static_cast<std::size_t>(i - 1)];
                            const Index &b = list[static_cast<std::size_t>(m - 1)];
                            // The row is the larger index upward and the smaller one downward, so
                            // the two patterns are transposes of each other.
                            const bool exists = upward ? below(b, a) : below(a, b);
                            uint64_t bits;
                            // Compared as bits because -0.0f equals 0.0f as a number. On a
                            // little-endian machine the real part is the low half and the
                            // imaginary part the high half.
                            std::memcpy(&bits, &e, sizeof bits);
                            if (!exists) {
                                EXPECT_EQ(bits, 0u) << i << "," << m;
                            }
                            EXPECT_EQ(bits >> 32, 0u) << "imaginary part +0: " << i << "," << m;
                            if (i == m) {
                                EXPECT_EQ(e.real(), 1.0f);
                            }
                            nonzero += e.real() != 0.0f;
                        }
                    // The check above catches entries where none belong; this count catches
                    // missing ones.
                    EXPECT_EQ(nonzero, visited)
                        << "order " << order << " level " << l << " octant " << o;
                }
            }
    }
}

TEST_F(AceTest, UpwardShiftsReExpandMomentsAboutTheParent) {
    // Moments (-rho)^b / |b|! about the child's centre, shifted, equal the
    // moments of the same source about the parent's centre, rho + R.
    const int order = 4;
    HostRecords r;
    build(r, 0.25, 4, 2, 3, order);  // parent level 2: h = 0.5
    const double h = 0.5;
    const auto list = packed(order);
    // A fixed seed repeats the same sources on each run, so a reported position can be reproduced.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> in_child(-h / 2, h / 2);
    test::WorstError<std::array<int, 3>> worst;  // at (octant, trial, position)
    for (int o = 0; o < 8; ++o) {
        const auto R = child_offset(o, h);
        for (int trial = 0; trial < 4; ++trial) {
            const std::array<double, 3> rho = {in_child(random), in_child(random),
                                               in_child(random)};
            const std::array<double, 3> minus_rho = {-rho[0], -rho[1], -rho[2]};
            // The source lies at rho from the child's centre and the child at R from the parent's,
            // so the parent sees it at rho + R.
            const std::array<double, 3> about_parent = {-(rho[0] + R[0]), -(rho[1] + R[1]),
                                                        -(rho[2] + R[2])};
            for (std::size_t i = 0; i < list.size(); ++i) {
                double shifted = 0.0;
                // Sums over the full row, so a stray entry outside b <= a would show up too. For a
                // = x the terms are -R_x from the constant and -rho_x from the diagonal, together
                // -(rho_x + R_x).
                for (std::size_t m = 0; m < list.size(); ++m) {
                    const Index &b = list[m];
                    shifted += entry(block(r.ace.upward_shifts, 2), static_cast<int64_t>(i) + 1,
                                     static_cast<int64_t>(m) + 1, o)
                                   .real() *
                               power(minus_rho, b) / fact(b[0] + b[1] + b[2]);
                }
                const Index &a = list[i];
                // Moments are divided by |a|!, the factorial of the total order, not by the
                // product of the component factorials used for local expansions below.
                const double expected = power(about_parent, a) / fact(a[0] + a[1] + a[2]);
                worst.add({o, trial, static_cast<int>(i) + 1}, shifted, expected);
            }
        }
    }
    EXPECT_LE(worst.error(), 1e-7) << "(octant, trial, position): " << worst;
}

TEST_F(AceTest, DownwardShiftsKeepTheFieldOfALocalExpansion) {
    // sum_a L_a (y + R)^a / a! about the parent equals the child's expansion
    // sum_b L'_b y^b / b! with L' = shifted L, for a polynomial of order P.
    const int order = 4;
    HostRecords r;
    build(r, 0.25, 4, 2, 3, order);
    const double h = 0.5;
    const auto list = packed(order);
    std::mt19937 random(11);
    std::uniform_real_distribution<double> unit(-1.0, 1.0), in_child(-h / 2, h / 2);
    test::WorstError<std::array<int, 2>> worst;  // at (octant, trial)
    for (int o = 0; o < 8; ++o) {
        const auto R = child_offset(o, h);
        std::vector<double> parent(list.size());
        // Any coefficients will do, since the identity is linear in them and holds for each
        // polynomial of order P.
        for (double &c : parent) c = unit(random);
        std::vector<double> child(list.size(), 0.0);
        // Child coefficient i gathers parent coefficients of equal or higher order. At order 1 the
        // constant becomes L_0 + R_x L_x + R_y L_y + R_z L_z, while the first-order ones pass
        // unchanged.
        for (std::size_t i = 0; i < list.size(); ++i)
            for (std::size_t m = 0; m < list.size(); ++m)
                child[i] += entry(block(r.ace.downward_shifts, 2), static_cast<int64_t>(i) + 1,
                                  static_cast<int64_t>(m) + 1, o)
                                .real() *
                            parent[m];
        for (int trial = 0; trial < 4; ++trial) {
            const std::array<double, 3> y = {in_child(random), in_child(random), in_child(random)};
            // The same point measured from the parent's centre, so both sums below evaluate one
            // field at one place.
            const std::array<double, 3> from_parent = {y[0] + R[0], y[1] + R[1], y[2] + R[2]};
            double by_parent = 0.0, by_child = 0.0;
            for (std::size_t i = 0; i < list.size(); ++i) {
                const Index &a = list[i];
                const double a_fact = fact(a[0]) * fact(a[1]) * fact(a[2]);
                by_parent += parent[i] * power(from_parent, a) / a_fact;
                by_child += child[i] * power(y, a) / a_fact;
            }
            worst.add({o, trial}, by_child, by_parent);
        }
    }
    // Moving the centre of a polynomial drops no terms, so only rounding separates the two sums,
    // chiefly that of the single-precision entries.
    EXPECT_LE(worst.error(), 1e-6) << "(octant, trial): " << worst;
}

}  // namespace
}  // namespace aceops
