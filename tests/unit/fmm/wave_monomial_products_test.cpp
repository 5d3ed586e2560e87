// One order block of plane-wave Taylor terms.
#include "fmm/wave_monomial_products.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <vector>

#include "kernels/layout.h"

namespace aceops::fmm {
namespace {

using C = std::complex<double>;
const double nan = std::numeric_limits<double>::quiet_NaN();

// Multi-indices of order n in packed order, from the layout tables.
std::vector<std::array<int, 3>> block(int n) {
    const int rows = kernels::term_count(n);
    std::vector<int32_t> exponents(static_cast<std::size_t>(3 * rows));
    kernels::fill_exponent_table(n, exponents.data());
    std::vector<std::array<int, 3>> indices;
    for (int p = kernels::term_count(n - 1); p < rows; ++p)
        indices.push_back({exponents[static_cast<std::size_t>(p)],
                           exponents[static_cast<std::size_t>(p + rows)],
                           exponents[static_cast<std::size_t>(p + 2 * rows)]});
    return indices;
}

TEST(WaveMonomialProductsTest, EntriesAreMinusJPowerTimesFactorTimesAxisPowers) {
    const double a[] = {2, 3, 5, 7, 11, 13}, b[] = {0.5, -1.5, 4, 0.25, 6, 9},
                 c[] = {1.25, 3, -2, 8, 0.75, 10};
    const C factor(0.3, -1.7);
    for (int n = 0; n <= 5; ++n) {
        const auto indices = block(n);
        std::vector<C> out(indices.size(), C(nan, nan));
        wave_monomial_products(a, b, c, n, out.data(), static_cast<int32_t>(out.size()), factor);
        const C s = std::pow(C(0, -1), n);
        for (std::size_t p = 0; p < indices.size(); ++p) {
            const auto &al = indices[p];
            const C expected = s * factor * a[al[0]] * b[al[1]] * c[al[2]];
            EXPECT_LE(std::abs(out[p] - expected), 1e-14 * std::abs(expected)) << n << " " << p;
        }
    }
}

TEST(WaveMonomialProductsTest, OrderOneBlockIsZThenYThenX) {
    const double a[] = {2, 3}, b[] = {5, 7}, c[] = {11, 13};
    const C factor(1, 2);
    C out[3];
    wave_monomial_products(a, b, c, 1, out, 3, factor);
    const C minus_j_factor(2, -1);  // -j (1 + 2j)
    EXPECT_EQ(out[0], minus_j_factor * (2.0 * 5 * 13));
    EXPECT_EQ(out[1], minus_j_factor * (2.0 * 7 * 11));
    EXPECT_EQ(out[2], minus_j_factor * (3.0 * 5 * 11));
}

TEST(WaveMonomialProductsTest, UnitTablesGiveThePowerOfMinusJ) {
    const double ones[] = {1, 1, 1, 1, 1};
    struct Case {
        int n;
        C value;
    };
    for (const Case &k :
         {Case{0, {1, 0}}, Case{1, {0, -1}}, Case{2, {-1, 0}}, Case{3, {0, 1}}, Case{4, {1, 0}}}) {
        std::vector<C> out(static_cast<std::size_t>(kernels::block_size(k.n)), C(nan, nan));
        wave_monomial_products(ones, ones, ones, k.n, out.data(), static_cast<int32_t>(out.size()),
                               C(1, 0));
        for (const C &v : out) EXPECT_EQ(v, k.value) << k.n;
    }
}

TEST(WaveMonomialProductsTest, CountClearsAndNeverLimitsTheBlock) {
    const double ones[] = {1, 1, 1};
    struct Case {
        int n, count;
        int written;  // entries holding the block
        int cleared;  // entries after the block set to zero
    };
    const Case cases[] = {
        {2, 9, 6, 3},   // larger count: the surplus is zero
        {2, 2, 6, 0},   // smaller count: the whole block is still written
        {2, 0, 6, 0},   //
        {2, -5, 6, 0},  //
        {-1, 4, 0, 4},  // no block: only the clearing
        {-3, 0, 0, 0},
    };
    for (const Case &k : cases) {
        std::vector<C> out(12, C(nan, nan));
        wave_monomial_products(ones, ones, ones, k.n, out.data(), k.count, C(1, 0));
        for (int p = 0; p < 12; ++p) {
            const C v = out[static_cast<std::size_t>(p)];
            if (p < k.written)
                EXPECT_EQ(v, C(-1, 0)) << k.n << " " << k.count << " " << p;
            else if (p < k.written + k.cleared)
                EXPECT_EQ(v, C(0, 0)) << k.n << " " << k.count << " " << p;
            else
                EXPECT_TRUE(std::isnan(v.real())) << k.n << " " << k.count << " " << p;
        }
    }
}

}  // namespace
}  // namespace aceops::fmm
