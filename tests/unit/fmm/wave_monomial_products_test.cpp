// One order block of plane-wave Taylor terms.
#include "fmm/wave_monomial_products.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <vector>

#include "kernels/layout.h"

namespace aceops::fmm {
namespace {

using C = std::complex<double>;
// Used to fill outputs beforehand. NaN fails every comparison for equality or order, so an entry
// that was never written cannot pass as a result.
const double nan = std::numeric_limits<double>::quiet_NaN();

// Multi-indices of order n in packed order, from the layout tables.
std::vector<std::array<int, 3>> block(int n) {
    // The table has one row for each multi-index up to order n and is stored column by column, so
    // the x, y and z exponents of row p are rows entries apart. For n = 1 there are 4 rows.
    const int rows = kernels::term_count(n);
    std::vector<int32_t> exponents(static_cast<std::size_t>(3 * rows));
    kernels::fill_exponent_table(n, exponents.data());
    std::vector<std::array<int, 3>> indices;
    // Skips the lower orders, which come first in packed order. For n = 1 the loop takes rows 1 to
    // 3, and for n = 0 it relies on term_count(-1) being 0.
    for (int p = kernels::term_count(n - 1); p < rows; ++p)
        indices.push_back({exponents[static_cast<std::size_t>(p)],
                           exponents[static_cast<std::size_t>(p + rows)],
                           exponents[static_cast<std::size_t>(p + 2 * rows)]});
    return indices;
}

TEST(WaveMonomialProductsTest, EntriesAreMinusJPowerTimesFactorTimesAxisPowers) {
    // These are not real power tables: entry 0 is not 1 and the values follow no common ratio. A
    // product that skips the zeroth entry or computes powers itself therefore gives a wrong
    // result. Six entries serve exponents 0 to 5.
    const double a[] = {2, 3, 5, 7, 11, 13}, b[] = {0.5, -1.5, 4, 0.25, 6, 9},
                 c[] = {1.25, 3, -2, 8, 0.75, 10};
    const C factor(0.3, -1.7);
    for (int n = 0; n <= 5; ++n) {
        const auto indices = block(n);
        std::vector<C> out(indices.size(), C(nan, nan));
        wave_monomial_products(a, b, c, n, out.data(), static_cast<int32_t>(out.size()), factor);
        // std::pow on complex numbers may round, so the comparison below allows a relative error
        // of 1e-14 and does not ask for equal bits.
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
    // Small integers make every product exact, so equality can be required. The first entry has
    // exponents (0, 0, 1): a[0] * b[0] * c[1] = 2 * 5 * 13 = 130, which gives 260 - 130j.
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
        // The powers repeat after four orders: 1, -j, -1, j and 1 again. Comparing with == lets a
        // negative zero in the vanishing part pass.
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
        // Twelve entries are more than any case may touch; the largest reaches 6 + 3 = 9, so at
        // least three stay NaN and reveal a write too far.
        std::vector<C> out(12, C(nan, nan));
        wave_monomial_products(ones, ones, ones, k.n, out.data(), k.count, C(1, 0));
        for (int p = 0; p < 12; ++p) {
            const C v = out[static_cast<std::size_t>(p)];
            // With n = 2 and count = 9, entries 0 to 5 hold (-j)^2 = -1, entries 6 to 8 are zero
            // and 9 to 11 are still NaN. With count = 2 the six block entries are the same, but
            // nothing after them is touched.
            if (p < k.written)
                EXPECT_EQ(v, C(-1, 0)) << k.n << " " << k.count << " " << p;
            else if (p < k.written + k.cleared)
                EXPECT_EQ(v, C(0, 0)) << k.n << " " << k.count << " " << p;
            else
                EXPECT_TRUE(std::isnan(v.real())) << k.n << " " << k.count << " " << p;
        }
    }
}

// Bits of a stored single-precision complex.
std::array<uint32_t, 2> bits(std::complex<float> v) {
    // Comparing the bits tells 0.0 from -0.0, which == would treat as equal.
    std::array<uint32_t, 2> b;
    std::memcpy(b.data(), &v, sizeof v);
    return b;
}

// The run over waves stores what the order block stores for each wave,
// rounded once, bit for bit; and its mirror what the block stores with the
// conjugate factor. Five waves: two pairs and a last one alone.
TEST(WaveMonomialProductsTest, RunIsTheBlockOfEachWaveRounded) {
    // The third wave has the factor 0.0 - 0.0j, so that the signs of zero results are compared as
    // well.
    const double re[] = {0.3, -1.7, 0.0, 2.5, -0.8}, im[] = {-1.1, 0.45, -0.0, 3.0e-3, 0.6};
    // Indexed by axis, then wave, then exponent. The run wants the opposite grouping, one exponent
    // across all waves, so the values are gathered into a, b and c below.
    const double powers[3][5][6] = {{{1, 2, 4, 8, 16, 32},
                                     {1, -0.3, 0.09, -0.027, 0.0081, -0.00243},
                                     {1, 0, 0, 0, 0, 0},
                                     {1, 1.5, 2.25, 3.375, 5.0625, 7.59375},
                                     {1, -2, 4, -8, 16, -32}},
                                    {{1, 0.7, 0.49, 0.343, 0.2401, 0.16807},
                                     {1, 3, 9, 27, 81, 243},
                                     {1, -1.25, 1.5625, -1.953125, 2.44140625, -3.0517578125},
                                     {1, 0, 0, 0, 0, 0},
                                     {1, 0.1, 0.01, 1e-3, 1e-4, 1e-5}},
                                    {{1, -0.9, 0.81, -0.729, 0.6561, -0.59049},
                                     {1, 1.1, 1.21, 1.331, 1.4641, 1.61051},
                                     {1, 5, 25, 125, 625, 3125},
                                     {1, -0.5, 0.25, -0.125, 0.0625, -0.03125},
                                     {1, 2.2, 4.84, 10.648, 23.4256, 51.53632}}};
    for (int n = 0; n <= 5; ++n) {
        const auto indices = block(n);
        for (std::size_t p = 0; p < indices.size(); ++p) {
            const auto &alpha = indices[p];
            double a[5], b[5], c[5];
            for (int j = 0; j < 5; ++j) {
                a[j] = powers[0][j][alpha[0]];
                b[j] = powers[1][j][alpha[1]];
                c[j] = powers[2][j][alpha[2]];
            }
            std::complex<float> out[5], mirror[5 * 3];
            // The last argument is the distance between mirrored values: wave j is stored at
            // mirror[3 * j], so wave 4 lands at mirror[12]. The result is false because all stored
            // values are finite.
            EXPECT_FALSE(wave_monomial_run(a, b, c, n, re, im, 5, out, mirror, 3));
            for (int j = 0; j < 5; ++j) {
                const double *x = powers[0][j], *y = powers[1][j], *z = powers[2][j];
                for (const bool conjugate : {false, true}) {
                    std::vector<C> terms(indices.size());
                    // A count of 0 is enough, since the whole block is written whatever the count;
                    // terms has room for all of it.
                    wave_monomial_products(x, y, z, n, terms.data(), 0,
                                           C(re[j], conjugate ? -im[j] : im[j]));
                    // The reference is computed in double and each part is rounded to float only
                    // here. Rounding at an earlier step could change the last bit.
                    const std::complex<float> want(static_cast<float>(terms[p].real()),
                                                   static_cast<float>(terms[p].imag()));
                    const std::complex<float> got = conjugate ? mirror[3 * j] : out[j];
                    EXPECT_EQ(bits(got), bits(want))
                        << "order " << n << ", entry " << p << ", wave " << j
                        << (conjugate ? ", conjugate" : "");
                }
            }
        }
    }
}

// Two multi-indices at once store what two runs store, their mirrored
// values interleaved: every pair of neighbouring positions of orders 0..4,
// inside an order block and across two (orders of either parity).
TEST(WaveMonomialProductsTest, PairIsTwoRunsSideBySide) {
    const int waves = 5, order = 4;
    std::vector<double> powers[3];
    // The waves run fastest: exponent e of wave j is at e * waves + j. All waves of one exponent
    // are thus contiguous, as a run needs them.
    for (int axis = 0; axis < 3; ++axis)
        for (int e = 0; e <= order; ++e)
            for (int j = 0; j < waves; ++j)
                powers[axis].push_back(std::pow(0.7 + 0.3 * axis - 0.45 * j, e));
    const double re[] = {0.3, -1.7, 0.0, 2.5, -0.8}, im[] = {-1.1, 0.45, -0.0, 3.0e-3, 0.6};
    // Only pointers are stored, so powers must stay alive and unchanged while an index is in use.
    // An x exponent of 2 selects the five values from offset 2 * 5 = 10.
    auto index = [&](const kernels::PackedWalk &alpha) {
        return WaveRunIndex{powers[0].data() + alpha.x * waves, powers[1].data() + alpha.y * waves,
                            powers[2].data() + alpha.z * waves, alpha.order};
    };
    kernels::PackedWalk alpha(1);
    for (int p = 1; p < kernels::term_count(order); ++p) {
        const WaveRunIndex first = index(alpha);
        // One step for each pass, so the second index of this pair is the first of the next, and
        // each index between the ends is tried in both places.
        alpha.next();
        const WaveRunIndex second = index(alpha);
        std::complex<float> out[2][waves], mirror[2 * waves], single[2][waves],
            single_mirror[2][waves];
        std::complex<float> *const rows[2] = {out[0], out[1]};
        const WaveRunIndex pair[2] = {first, second};
        EXPECT_FALSE(wave_monomial_run_pair(pair, re, im, waves, rows, mirror, 2));
        int r = 0;
        for (const WaveRunIndex &i : pair) {
            wave_monomial_run(i.a, i.b, i.c, i.order, re, im, waves, single[r], single_mirror[r],
                              1);
            for (int j = 0; j < waves; ++j) {
                EXPECT_EQ(bits(out[r][j]), bits(single[r][j])) << p << " " << r << " " << j;
                // The pair interleaves its two mirrors with a distance of 2: for wave 3 the first
                // index is at position 6 and the second at 7. The single runs use a distance of 1,
                // so theirs is simply at j.
                EXPECT_EQ(bits(mirror[2 * j + r]), bits(single_mirror[r][j]))
                    << p << " " << r << " " << j;
            }
            ++r;
        }
    }
}

TEST(WaveMonomialProductsTest, RunSaysWhenAStoredValueIsNotFinite) {
    // Three waves: the first two go as a pair, the third alone.
    const double one[] = {1, 1, 1}, zero[] = {0, 0, 0};
    // non_finite is the expected return value. b is all ones and the factor is 1, so at order 2
    // wave j stores -a[j] * c[j].
    struct Case {
        const char *name;
        std::array<double, 3> a, c;
        bool non_finite;
    };
    const Case cases[] = {
        {"finite", {1, 1, 1}, {1, 1, 1}, false},
        {"largest float", {1, 3.4e38, 1}, {1, 1, 1}, false},
        {"beyond the float range in the pair", {1, 3.5e38, 1}, {1, 1, 1}, true},
        {"beyond the float range alone", {1, 1, 1}, {1, 1, -1e39}, true},
        {"zero times infinity", {1, 0, 1}, {1, HUGE_VAL, 1}, true},
    };
    for (const Case &k : cases) {
        std::complex<float> out[3];
        // The limit is that of the stored float, not of the double product: 3.4e38 still fits,
        // while 3.5e38 is finite as a double but rounds to infinity. Zero times infinity gives
        // NaN, which must be reported too.
        EXPECT_EQ(wave_monomial_run(k.a.data(), one, k.c.data(), 2, one, zero, 3, out),
                  k.non_finite)
            << k.name;
    }
}

}  // namespace
}  // namespace aceops::fmm
