// The monomial kernel on one order block: packed order, product grouping and
// the clearing rule of nout.
#include "kernels/monomial_products.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kernels/layout.h"

namespace aceops::kernels {
namespace {

// Distinct primes per axis make every product identify its exponents.
const double a[] = {1.0, 2.0, 4.0, 8.0, 16.0};      // x^i, x = 2
const double b[] = {1.0, 3.0, 9.0, 27.0, 81.0};     // y^i, y = 3
const double c[] = {1.0, 5.0, 25.0, 125.0, 625.0};  // z^i, z = 5

TEST(MonomialProductsTest, BlockInPackedOrder) {
    struct Case {
        int32_t n;
        std::vector<double> block;
    };
    const Case cases[] = {
        {0, {1.0}},
        {1, {5.0, 3.0, 2.0}},  // (0,0,1), (0,1,0), (1,0,0)
        // (B0 A0) C2, (B1 A0) C1, (B2 A0) C0, (B0 A1) C1, (B1 A1) C0, (B0 A2) C0
        {2, {25.0, 15.0, 9.0, 10.0, 6.0, 4.0}},
    };
    for (const Case &k : cases) {
        std::vector<double> out(k.block.size(), -1.0);
        monomial_products(a, b, c, k.n, out.data(), block_size(k.n));
        EXPECT_EQ(out, k.block) << k.n;
    }
}

TEST(MonomialProductsTest, EveryEntryIsTheMonomialOfItsPosition) {
    // Against x^ax y^ay z^az at the packed position of (ax, ay, az).
    const double x = 0.7, y = -1.3, z = 2.1;
    const int32_t n = 4;
    double pa[n + 1], pb[n + 1], pc[n + 1];
    for (int i = 0; i <= n; ++i)
        pa[i] = std::pow(x, i), pb[i] = std::pow(y, i), pc[i] = std::pow(z, i);
    std::vector<double> out(static_cast<std::size_t>(block_size(n)));
    monomial_products(pa, pb, pc, n, out.data(), block_size(n));
    for (int ax = 0; ax <= n; ++ax)
        for (int ay = 0; ay <= n - ax; ++ay) {
            const int az = n - ax - ay;
            const double expected = std::pow(x, ax) * std::pow(y, ay) * std::pow(z, az);
            EXPECT_NEAR(
                out[static_cast<std::size_t>(packed_position(ax, ay, az) - term_count(n - 1) - 1)],
                expected, 1e-13 * std::fabs(expected));
        }
}

TEST(MonomialProductsTest, NoutClearsOnlyItsEntries) {
    const double untouched = 7.5;
    struct Case {
        int32_t n, nout;
        std::vector<double> expected;  // 8 entries of out afterwards
    };
    const double u = untouched;
    const Case cases[] = {
        {1, 5, {5, 3, 2, 0, 0, u, u, u}},  // cleared beyond the block up to nout
        {1, 3, {5, 3, 2, u, u, u, u, u}},
        {2, 2, {25, 15, 9, 10, 6, 4, u, u}},  // fewer than the block: whole block written
        {2, 0, {25, 15, 9, 10, 6, 4, u, u}},
        {1, -3, {5, 3, 2, u, u, u, u, u}},
        {-1, 4, {0, 0, 0, 0, u, u, u, u}},  // negative order: only the clearing
        {-5, 0, {u, u, u, u, u, u, u, u}},
    };
    for (const Case &k : cases) {
        std::vector<double> out(8, untouched);
        monomial_products(a, b, c, k.n, out.data(), k.nout);
        EXPECT_EQ(out, k.expected) << "n " << k.n << " nout " << k.nout;
    }
}

}  // namespace
}  // namespace aceops::kernels
