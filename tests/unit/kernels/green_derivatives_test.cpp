// Derivatives of G(R) = exp(-jkr) / (4 pi r): worked values, closed forms of
// low orders, the clearing rule of nout, and accuracy to order 30 against a
// high-precision reference (tests/data/generate_green_reference.py).
#include "kernels/green_derivatives.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "closed_form_green.h"
#include "kernels/layout.h"
#include "worst_error.h"

namespace aceops {
namespace {

using complex = std::complex<double>;
using kernels::block_size;
using kernels::index_in_block;
using kernels::term_count;

constexpr double four_pi = 12.56637061435916;
constexpr int32_t top_order = ACEOPS_LARGEST_DERIVATIVE_ORDER;
constexpr double goal = 1e-13;  // of the block's largest magnitude

const double *factorials() {
    static const std::vector<double> table = [] {
        std::vector<double> t(2 * top_order + 1);
        for (int32_t i = 0; i <= 2 * top_order; ++i) t[i] = kernels::factorial(i);
        return t;
    }();
    return table.data();
}

std::vector<complex> block(double k, const double (&r)[3], int32_t n) {
    std::vector<complex> out(block_size(n));
    kernels::green_derivatives(k, r, n, out.data(), block_size(n), factorials());
    return out;
}

std::vector<complex> tensor(double k, const double (&r)[3], int32_t max_order) {
    std::vector<complex> out(term_count(max_order));
    kernels::green_derivatives_up_to(k, r, max_order, factorials(), out.data());
    return out;
}

double largest(const complex *v, int32_t count) {
    double m = 0.0;
    for (int32_t i = 0; i < count; ++i) m = std::max(m, std::abs(v[i]));
    return m;
}

TEST(GreenDerivatives, WorkedTable) {
    struct Entry {
        int32_t n, index;
        double re, im;
    };
    // k = 2, R = (0.3, -0.4, 0.5), printed to ten decimals.
    const Entry table[] = {
        {0, 0, 0.0175498316, -0.1111627247}, {1, 0, -0.1747576645, 0.0863435149},
        {1, 1, 0.1398061316, -0.0690748119}, {1, 2, -0.1048545987, 0.0518061089},
        {2, 0, 0.1396580013, 0.1359819346},  {2, 1, -0.3913386643, 0.0293640761},
        {2, 2, -0.0364443976, 0.1491957688}, {2, 3, 0.2935039982, -0.0220230571},
        {2, 4, -0.2348031986, 0.0176184457}, {2, 5, -0.1734129301, 0.1594731955},
    };
    const double r[3] = {0.3, -0.4, 0.5};
    for (const Entry &e : table) {
        const complex got = block(2.0, r, e.n)[e.index];
        EXPECT_NEAR(got.real(), e.re, 6e-11) << "n " << e.n << " index " << e.index;
        EXPECT_NEAR(got.imag(), e.im, 6e-11) << "n " << e.n << " index " << e.index;
    }
}

// n = 0 is G itself; n = 1 is -(z, y, x) (1 + jkr) G / r^2 in packed order.
TEST(GreenDerivatives, OrdersZeroAndOneInClosedForm) {
    struct Case {
        double k, r[3];
    };
    const Case cases[] = {
        {2.0, {0.3, -0.4, 0.5}},     {0.0, {1.0, 2.0, -2.0}}, {1e-3, {-7.0, 0.5, 3.0}},
        {30.0, {0.02, 0.03, -0.01}}, {5.0, {0.0, 0.0, 1.25}},
    };
    for (const Case &c : cases) {
        const double length = std::sqrt(c.r[0] * c.r[0] + c.r[1] * c.r[1] + c.r[2] * c.r[2]);
        const complex g = std::polar(1.0, -c.k * length) / (four_pi * length);
        const complex radial = -(1.0 + complex(0.0, c.k * length)) * g / (length * length);
        const complex expected[4] = {g, radial * c.r[2], radial * c.r[1], radial * c.r[0]};
        const auto zero = block(c.k, c.r, 0);
        const auto one = block(c.k, c.r, 1);
        const complex got[4] = {zero[0], one[0], one[1], one[2]};
        for (int i = 0; i < 4; ++i)
            EXPECT_LE(std::abs(got[i] - expected[i]), 1e-15 * std::abs(expected[i]))
                << "k " << c.k << " entry " << i;
    }
}

// k = 0: derivatives of 1/(4 pi r), real, with the Cartesian forms
//   d_i d_j (1/r) = (3 x_i x_j - delta_ij r^2) / r^5,
//   d_i d_j d_l (1/r) = -15 x_i x_j x_l / r^7
//                       + 3 (delta_ij x_l + delta_il x_j + delta_jl x_i) / r^5.
TEST(GreenDerivatives, StaticLimit) {
    const double vectors[][3] = {{0.3, -0.4, 0.5}, {3.0, 1.0, 0.0}, {-0.02, 0.05, 0.01}};
    for (const auto &r : vectors) {
        const double r2 = r[0] * r[0] + r[1] * r[1] + r[2] * r[2];
        const double length = std::sqrt(r2);
        for (int32_t n = 2; n <= 3; ++n) {
            const auto got = block(0.0, r, n);
            const double scale = largest(got.data(), block_size(n));
            test::WorstError<std::array<int32_t, 3>> worst;  // at (ax, ay, az)
            for (int32_t ax = 0; ax <= n; ++ax)
                for (int32_t ay = 0; ay <= n - ax; ++ay) {
                    // the axes the derivative is taken along, with repetition
                    int axes[3], count = 0;
                    for (int i = 0; i < ax; ++i) axes[count++] = 0;
                    for (int i = 0; i < ay; ++i) axes[count++] = 1;
                    while (count < n) axes[count++] = 2;
                    double value;
                    if (n == 2) {
                        value = (3.0 * r[axes[0]] * r[axes[1]] - (axes[0] == axes[1]) * r2) /
                                std::pow(length, 5);
                    } else {
                        const int i = axes[0], j = axes[1], l = axes[2];
                        value = -15.0 * r[i] * r[j] * r[l] / std::pow(length, 7) +
                                3.0 * ((i == j) * r[l] + (i == l) * r[j] + (j == l) * r[i]) /
                                    std::pow(length, 5);
                    }
                    const complex entry = got[index_in_block(n, ax, ay)];
                    worst.add({ax, ay, n - ax - ay}, entry.real(), value / four_pi, scale);
                }
            EXPECT_LE(worst.error(), 4e-15) << "order " << n << ", (ax, ay, az): " << worst;
        }
        const auto all = tensor(0.0, r, top_order);
        for (int32_t i = 0; i < term_count(top_order); ++i)
            ASSERT_EQ(all[i].imag(), 0.0) << "packed index " << i;
    }
}

// On an axis, every derivative with an odd count along another axis vanishes
// by symmetry; the kernel must give exact zeros, not rounding noise.
TEST(GreenDerivatives, OddCountsOffTheAxisAreExactlyZero) {
    struct Case {
        double k;
        int axis;
        double length;
    };
    const Case cases[] = {{1.0, 0, 1.0}, {20.0, 1, -0.75}, {0.0, 2, 2.5}, {1e-3, 0, -3.0}};
    for (const Case &c : cases) {
        double r[3] = {0.0, 0.0, 0.0};
        r[c.axis] = c.length;
        const auto all = tensor(c.k, r, top_order);
        for (int32_t n = 0; n <= top_order; ++n)
            for (int32_t ax = 0; ax <= n; ++ax)
                for (int32_t ay = 0; ay <= n - ax; ++ay) {
                    const int32_t counts[3] = {ax, ay, n - ax - ay};
                    bool odd = false;
                    for (int i = 0; i < 3; ++i) odd |= i != c.axis && counts[i] % 2 == 1;
                    const complex v = all[term_count(n - 1) + index_in_block(n, ax, ay)];
                    if (odd) {
                        ASSERT_EQ(v, complex(0.0, 0.0)) << "axis " << c.axis << " (" << ax << ", "
                                                        << ay << ", " << n - ax - ay << ")";
                    } else {
                        ASSERT_NE(v, complex(0.0, 0.0)) << "axis " << c.axis << " (" << ax << ", "
                                                        << ay << ", " << n - ax - ay << ")";
                    }
                }
    }
}

// The caller's buffer is cleared over [0, nout), then the whole block is
// written, and nothing beyond max(block, nout) is touched.
TEST(GreenDerivatives, ClearingRuleOfNout) {
    struct Case {
        int32_t n, nout;
    };
    const Case cases[] = {{2, 10}, {2, 6}, {2, 4},  {2, 0},  {2, -3}, {0, 5},
                          {5, 22}, {5, 1}, {-1, 4}, {-1, 0}, {-4, 7}};
    const double r[3] = {0.3, -0.4, 0.5};
    const complex sentinel(-7.5, 3.25);
    constexpr int32_t room = 40;
    for (const Case &c : cases) {
        std::vector<complex> out(room, sentinel);
        kernels::green_derivatives(2.0, r, c.n, out.data(), c.nout, factorials());
        const int32_t size = block_size(c.n);
        const std::vector<complex> expected =
            c.n >= 0 ? block(2.0, r, c.n) : std::vector<complex>();
        for (int32_t i = 0; i < room; ++i) {
            complex want = sentinel;
            if (i < size)
                want = expected[i];
            else if (i < c.nout)
                want = 0.0;
            EXPECT_EQ(out[i], want) << "n " << c.n << " nout " << c.nout << " entry " << i;
        }
    }
}

// The driver may take blocks from either interface; they must agree, and the
// tensor must stop at T(max_order).
TEST(GreenDerivatives, TensorAndBlocksAgree) {
    const double r[3] = {-1.2, 0.7, 2.9};
    for (const int32_t max_order : {0, 1, 7, top_order}) {
        const complex sentinel(1.5, -2.5);
        std::vector<complex> all(term_count(max_order) + 8, sentinel);
        kernels::green_derivatives_up_to(3.0, r, max_order, factorials(), all.data());
        for (int32_t n = 0; n <= max_order; ++n) {
            const auto one = block(3.0, r, n);
            for (int32_t i = 0; i < block_size(n); ++i)
                ASSERT_EQ(all[term_count(n - 1) + i], one[i]) << "order " << n << " entry " << i;
        }
        for (std::size_t i = term_count(max_order); i < all.size(); ++i)
            EXPECT_EQ(all[i], sentinel) << "max order " << max_order;
    }
}

// Each block satisfies the Helmholtz equation, sum_i D^{g+2e_i} G = -k^2 D^g G,
// which checks every entry of every block, not only the sampled ones.
void expect_helmholtz(double k, const double (&r)[3], int32_t max_order, double tolerance) {
    const auto all = tensor(k, r, max_order);
    for (int32_t n = 2; n <= max_order; ++n) {
        const complex *upper = all.data() + term_count(n - 1);
        const complex *lower = all.data() + term_count(n - 3);
        const double scale =
            largest(upper, block_size(n)) + k * k * largest(lower, block_size(n - 2));
        test::WorstError<std::array<int32_t, 2>> worst;  // at (ax, ay) of g
        for (int32_t ax = 0; ax <= n - 2; ++ax)
            for (int32_t ay = 0; ay <= n - 2 - ax; ++ay) {
                const complex laplacian = upper[index_in_block(n, ax + 2, ay)] +
                                          upper[index_in_block(n, ax, ay + 2)] +
                                          upper[index_in_block(n, ax, ay)];
                worst.add({ax, ay}, laplacian, -k * k * lower[index_in_block(n - 2, ax, ay)],
                          scale);
            }
        ASSERT_LE(worst.error(), tolerance)
            << "k " << k << " order " << n << ", (ax, ay): " << worst;
    }
}

struct Reference {
    struct Order {
        double largest;
        complex checksum;
        std::vector<std::pair<int32_t, complex>> entries;
    };
    std::string label;
    double k;
    double r[3];
    std::vector<Order> orders;
};

// Integer weights of the block checksum, as the generator writes them.
int32_t checksum_weight(int32_t i) { return (i * 37) % 11 - 5; }

const std::vector<Reference> &references() {
    static const std::vector<Reference> all = [] {
        std::vector<Reference> out;
        std::ifstream in(std::string(ACEOPS_TEST_DATA) + "/green_reference.txt");
        std::string line;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#') continue;
            std::istringstream s(line);
            if (line.compare(0, 7, "vector ") == 0) {
                std::string word;
                Reference ref;
                s >> word >> ref.label >> ref.k >> ref.r[0] >> ref.r[1] >> ref.r[2];
                out.push_back(ref);
                continue;
            }
            Reference::Order order;
            int32_t n;
            double re, im;
            s >> n >> order.largest >> re >> im;
            order.checksum = complex(re, im);
            int32_t index;
            while (s >> index >> re >> im) order.entries.emplace_back(index, complex(re, im));
            if (out.empty() || n != static_cast<int32_t>(out.back().orders.size())) return out;
            out.back().orders.push_back(order);
        }
        return out;
    }();
    return all;
}

TEST(GreenDerivatives, ReferenceFileIsComplete) {
    const auto &refs = references();
    ASSERT_GE(refs.size(), 38u);
    for (const auto &ref : refs) {
        ASSERT_EQ(ref.orders.size(), static_cast<std::size_t>(top_order + 1)) << ref.label;
        EXPECT_EQ(ref.orders[3].entries.size(), 10u) << ref.label;
    }
}

// The accuracy goal: for every vector and every order 0..30, the largest
// magnitude, every sampled entry and the block checksum within 1e-13 of the
// block's largest magnitude; and the Helmholtz identity over whole blocks.
TEST(GreenDerivatives, AccurateToOrderThirtyAgainstHighPrecision) {
    for (const auto &ref : references()) {
        SCOPED_TRACE(ref.label + " k " + std::to_string(ref.k) + " R (" + std::to_string(ref.r[0]) +
                     ", " + std::to_string(ref.r[1]) + ", " + std::to_string(ref.r[2]) + ")");
        const auto all = tensor(ref.k, ref.r, top_order);
        for (int32_t n = 0; n <= top_order; ++n) {
            const auto &want = ref.orders[n];
            const complex *got = all.data() + term_count(n - 1);
            const double bound = goal * want.largest;
            EXPECT_NEAR(largest(got, block_size(n)), want.largest, bound) << "order " << n;
            test::WorstError<int32_t> sampled;  // at the entry's index
            for (const auto &[index, value] : want.entries)
                sampled.add(index, got[index], value, want.largest);
            EXPECT_LE(sampled.error(), goal) << "order " << n << ", sampled entries: " << sampled;
            complex checksum = 0.0;
            double weights = 0.0;
            for (int32_t i = 0; i < block_size(n); ++i) {
                checksum += static_cast<double>(checksum_weight(i)) * got[i];
                weights += std::abs(checksum_weight(i));
            }
            EXPECT_LE(std::abs(checksum - want.checksum), bound * weights) << "order " << n;
        }
        expect_helmholtz(ref.k, ref.r, top_order, 4 * goal);
    }
}

// The literal closed form agrees with the recurrence over whole blocks while its
// sums still hold their digits (and with the high-precision values).
TEST(GreenDerivatives, ClosedFormAgreesAtLowOrders) {
    constexpr int32_t low = 8;
    for (const auto &ref : references()) {
        for (int32_t n = 0; n <= low; ++n) {
            std::vector<complex> closed(block_size(n));
            reference::closed_form_green_derivatives(ref.k, ref.r, n, closed.data(), block_size(n),
                                                     factorials());
            const auto recurrence = block(ref.k, ref.r, n);
            const double scale = ref.orders[n].largest;
            const auto whole = test::worst_error(closed, recurrence, block_size(n), scale);
            ASSERT_LE(whole.error(), goal) << ref.label << " k " << ref.k << " order " << n
                                           << ", against the recurrence: " << whole;
            test::WorstError<int32_t> sampled;  // at the entry's index
            for (const auto &[index, value] : ref.orders[n].entries)
                sampled.add(index, closed[index], value, scale);
            ASSERT_LE(sampled.error(), goal) << ref.label << " k " << ref.k << " order " << n
                                             << ", against high precision: " << sampled;
        }
    }
}

// Outside the supported range nothing is guarded, but nothing may go out of
// bounds: R = 0 gives non-finite values in the block only; orders above 30
// still satisfy the Helmholtz equation.
TEST(GreenDerivatives, OutsideTheSupportedRange) {
    const double origin[3] = {0.0, 0.0, 0.0};
    const complex sentinel(4.0, 4.0);
    std::vector<complex> out(block_size(4) + 4, sentinel);
    kernels::green_derivatives(1.0, origin, 4, out.data(), block_size(4), factorials());
    for (int32_t i = 0; i < block_size(4); ++i)
        EXPECT_FALSE(std::isfinite(out[i].real()) && std::isfinite(out[i].imag())) << i;
    for (std::size_t i = block_size(4); i < out.size(); ++i) EXPECT_EQ(out[i], sentinel);

    const double r[3] = {0.9, -1.1, 1.7};
    const auto high = tensor(2.0, r, 40);
    const auto low = tensor(2.0, r, top_order);
    for (int32_t i = 0; i < term_count(top_order); ++i) ASSERT_EQ(high[i], low[i]) << i;
    expect_helmholtz(2.0, r, 40, 4 * goal);
}

}  // namespace
}  // namespace aceops
