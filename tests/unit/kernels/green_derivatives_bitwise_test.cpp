// The derivative kernel is tuned for speed, and every stored double must stay
// what the straightforward recurrence gives, bit for bit (signed zeros and
// infinities included): the stored operators of every set-up depend on it.
// The reference here is that recurrence in its plain form, on complex pairs
// in extended precision with every operation in the same order, one whole
// block per order and the neighbours found by index_in_block.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "kernels/green_derivatives.h"
#include "kernels/layout.h"
#include "kernels/trigonometry.h"

namespace aceops {
namespace {

using complex = std::complex<double>;
using kernels::block_size;
using kernels::index_in_block;
using kernels::term_count;

using wide_real = long double;
struct Wide {
    wide_real re, im;
};
Wide operator+(Wide a, Wide b) { return {a.re + b.re, a.im + b.im}; }
Wide &operator+=(Wide &a, Wide b) { return a = a + b; }
Wide operator*(wide_real s, Wide a) { return {s * a.re, s * a.im}; }

constexpr double four_pi = 12.56637061435916;

// The recurrence on a_g = D^g phi / g! and b_g (the coefficients of
// exp(-kappa r)), written without any of the kernel's tuning, and each entry
// scaled by ax! ay! az! / (4 pi) and rounded once.
std::vector<complex> plain_recurrence(double k, const double (&r)[3], int32_t max_order,
                                      const double *factorials) {
    const wide_real x[3] = {r[0], r[1], r[2]};
    const wide_real r2 = (x[0] * x[0] + x[1] * x[1]) + x[2] * x[2];
    const wide_real length = std::sqrt(r2);
    const wide_real kk = k;
    const auto minus_kappa_times = [kk](Wide z) { return Wide{kk * z.im, -kk * z.re}; };
    const wide_real kr = kk * length;
    const double kr_high = static_cast<double>(kr);
    double sine, cosine;
    kernels::sin_cos(kr_high, static_cast<double>(kr - kr_high), sine, cosine);
    const Wide phase = {cosine, -sine};
    std::vector<std::vector<Wide>> a(max_order + 1), b(max_order + 1);
    a[0] = {(1 / length) * phase};
    b[0] = {phase};
    for (int32_t n = 1; n <= max_order; ++n) {
        a[n].resize(block_size(n));
        b[n].resize(block_size(n));
        for (int32_t ax = 0; ax <= n; ++ax)
            for (int32_t ay = 0; ay <= n - ax; ++ay) {
                const int32_t az = n - ax - ay;
                Wide xa{0, 0}, sa{0, 0}, xb{0, 0}, sb{0, 0};
                const int32_t below[3] = {index_in_block(n - 1, ax - 1, ay),
                                          index_in_block(n - 1, ax, ay - 1),
                                          index_in_block(n - 1, ax, ay)};
                const int32_t counts[3] = {ax, ay, az};
                for (int i = 0; i < 3; ++i)
                    if (counts[i] >= 1) {
                        xa += x[i] * a[n - 1][below[i]];
                        xb += x[i] * b[n - 1][below[i]];
                    }
                const int32_t two_below[3] = {index_in_block(n - 2, ax - 2, ay),
                                              index_in_block(n - 2, ax, ay - 2),
                                              index_in_block(n - 2, ax, ay)};
                for (int i = 0; i < 3; ++i)
                    if (counts[i] >= 2) {
                        sa += a[n - 2][two_below[i]];
                        sb += b[n - 2][two_below[i]];
                    }
                const int32_t index = index_in_block(n, ax, ay);
                b[n][index] = (wide_real(1) / n) * minus_kappa_times(xa + sa);
                a[n][index] = (wide_real(1) / (n * r2)) *
                              (-wide_real(2 * n - 1) * xa + -wide_real(n - 1) * sa +
                               minus_kappa_times(xb + sb));
            }
    }
    std::vector<complex> tensor;
    for (int32_t n = 0; n <= max_order; ++n)
        for (int32_t ax = 0; ax <= n; ++ax)
            for (int32_t ay = 0; ay <= n - ax; ++ay) {
                const wide_real weight = wide_real(factorials[ax]) * factorials[ay] *
                                         factorials[n - ax - ay] / wide_real(four_pi);
                const Wide &value = a[n][index_in_block(n, ax, ay)];
                tensor.emplace_back(static_cast<double>(weight * value.re),
                                    static_cast<double>(weight * value.im));
            }
    return tensor;
}

uint64_t bits(double v) {
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// The first entry whose bits differ, as "(ax, ay, az) re|im got want", or "".
std::string first_difference(const complex *got, const complex *want, int32_t first_order,
                             int32_t last_order) {
    int64_t i = 0;
    for (int32_t n = first_order; n <= last_order; ++n)
        for (int32_t ax = 0; ax <= n; ++ax)
            for (int32_t ay = 0; ay <= n - ax; ++ay, ++i)
                for (int part = 0; part < 2; ++part) {
                    const double g = part == 0 ? got[i].real() : got[i].imag();
                    const double w = part == 0 ? want[i].real() : want[i].imag();
                    if (bits(g) == bits(w)) continue;
                    std::ostringstream s;
                    s.precision(17);
                    s << "(" << ax << ", " << ay << ", " << n - ax - ay << ") "
                      << (part == 0 ? "re" : "im") << " got " << g << " want " << w;
                    return s.str();
                }
    return "";
}

constexpr int32_t top_order = ACEOPS_LARGEST_DERIVATIVE_ORDER;
constexpr int32_t beyond_top = top_order + 4;  // the heap-backed path

std::vector<double> factorial_table() {
    std::vector<double> t(beyond_top + 1);
    for (int32_t i = 0; i <= beyond_top; ++i) t[i] = kernels::factorial(i);
    return t;
}

struct Vector {
    const char *label;
    double k, r[3];
};

constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

const Vector vectors[] = {
    {"+x axis", 1.0, {1.0, 0.0, 0.0}},
    {"-y axis", 2.5, {0.0, -0.75, 0.0}},
    {"+z axis, static", 0.0, {0.0, 0.0, 3.0}},
    {"-z axis, negative zeros", 0.7, {-0.0, -0.0, -1.5}},
    {"main diagonal", 1.3, {0.5, 0.5, 0.5}},
    {"diagonal with signs", 0.9, {-1.0, 1.0, -1.0}},
    {"face diagonal", 3.0, {0.0, -2.0, 2.0}},
    {"negative and zero", 2.0, {-0.3, 0.0, 0.4}},
    {"negative zero component", 1.1, {0.6, -0.0, -0.8}},
    {"general", 2.0, {0.3, -0.4, 0.5}},
    {"static general", 0.0, {-1.2, 0.7, 2.9}},
    {"tiny |r|", 0.63, {1e-3, -2e-3, 5e-4}},
    {"tiny |r|, overflow at high orders", 4.0, {3e-12, 1e-12, -2e-12}},
    {"large |r|", 0.63, {700.0, -300.0, 1200.0}},
    {"large |r|, underflow at high orders", 1e-3, {-4e11, 2e11, 1e11}},
    {"large k", 60.0, {0.2, 0.1, -0.25}},
    {"large kr", 500.0, {1.0, -2.0, 0.5}},
    {"negative k", -1.7, {0.4, 0.9, -0.2}},
    {"infinite k", infinity, {0.4, 0.9, -0.2}},
    {"zero vector", 1.0, {0.0, 0.0, 0.0}},
    {"infinite component", 1.0, {infinity, 1.0, 0.0}},
    {"negative infinite component", 0.5, {0.0, -infinity, -0.0}},
    {"NaN component", 1.0, {nan, 0.5, -0.2}},
};

// Every order 0..top_order and one beyond, every entry, bit for bit; both
// interfaces (the whole tensor, and one block alone).
TEST(GreenDerivativesBitwise, MatchTheStraightforwardRecurrence) {
    const auto factorials = factorial_table();
    for (const Vector &v : vectors) {
        const auto reference = plain_recurrence(v.k, v.r, beyond_top, factorials.data());
        for (int32_t max_order = 0; max_order <= beyond_top; ++max_order) {
            if (max_order > top_order && max_order != beyond_top) continue;
            std::vector<complex> tensor(term_count(max_order));
            kernels::green_derivatives_up_to(v.k, v.r, max_order, factorials.data(), tensor.data());
            ASSERT_EQ(first_difference(tensor.data(), reference.data(), 0, max_order), "")
                << v.label << ", tensor to order " << max_order;
            std::vector<complex> block(block_size(max_order));
            kernels::green_derivatives(v.k, v.r, max_order, block.data(), block_size(max_order),
                                       factorials.data());
            ASSERT_EQ(first_difference(block.data(), reference.data() + term_count(max_order - 1),
                                       max_order, max_order),
                      "")
                << v.label << ", block " << max_order << " alone";
        }
    }
}

// The sign of a zero sum depends on the rounding direction: a host that
// rounds otherwise than to nearest still gets the straightforward
// recurrence's bits (computed in the same rounding).
TEST(GreenDerivativesBitwise, MatchTheStraightforwardRecurrenceInEveryRounding) {
    const auto factorials = factorial_table();
    const Vector rounded[] = {vectors[0], vectors[3], vectors[6], vectors[8], vectors[9]};
    for (const int rounding : {FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO}) {
        for (const Vector &v : rounded) {
            std::fesetround(rounding);
            const auto reference = plain_recurrence(v.k, v.r, 12, factorials.data());
            std::vector<complex> tensor(term_count(12));
            kernels::green_derivatives_up_to(v.k, v.r, 12, factorials.data(), tensor.data());
            std::fesetround(FE_TONEAREST);
            ASSERT_EQ(first_difference(tensor.data(), reference.data(), 0, 12), "")
                << v.label << ", rounding " << rounding;
        }
    }
}

}  // namespace
}  // namespace aceops
