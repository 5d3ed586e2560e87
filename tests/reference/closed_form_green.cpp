/*
 * Evaluates the derivatives of total order n as finite sums multiplied by G itself. The axis
 * powers and G are formed once and the output is cleared. Each triple (a, b, c) with a + b + c = n
 * then gets its own sum over p, q and s, with an inner sum over t. The integer_power overloads
 * supply the remaining powers, including the zero and negative exponents.
 */
#include "closed_form_green.h"

#include <cmath>

namespace aceops::reference {

namespace {

using complex = std::complex<double>;

constexpr int32_t max_order = 30;

// Integer powers by repeated squaring, as the host's math library forms them
// (std::pow on a complex base goes through exp and log and gives 0^0 = NaN).
complex integer_power(complex base, int32_t e) {
    complex result = 1.0;
    // For e = 5, binary 101, the result takes base, skips base^2 and takes base^4. An exponent of
    // 0 leaves 1 even for a zero base.
    for (; e > 0; e >>= 1, base *= base)
        if (e & 1) result *= base;
    return result;
}

double integer_power(double base, int32_t e) {
    const bool negative = e < 0;
    double result = 1.0;
    for (e = negative ? -e : e; e > 0; e >>= 1, base *= base)
        if (e & 1) result *= base;
    return negative ? 1.0 / result : result;
}

int32_t integer_power(int32_t base, int32_t e) {
    int32_t result = 1;
    for (int32_t i = 0; i < e; ++i) result *= base;
    return result;
}

}  // namespace

void closed_form_green_derivatives(const double &k, const double (&r)[3], const int32_t &n,
                                   std::complex<double> *out, const int32_t &nout,
                                   const double *factorials) {
    const double x = r[0], y = r[1], z = r[2];
    // Per-axis powers by repeated multiplication, so 0^0 = 1.
    double px[max_order + 1], py[max_order + 1], pz[max_order + 1];
    px[0] = py[0] = pz[0] = 1.0;
    // The order is not checked until after this loop, so the second bound keeps n above 30 inside
    // the 31-entry tables.
    for (int32_t i = 1; i <= n && i <= max_order; ++i) {
        px[i] = px[i - 1] * x;
        py[i] = py[i - 1] * y;
        pz[i] = pz[i - 1] * z;
    }
    const double length = std::sqrt((x * x + y * y) + z * z);
    const complex e = std::exp(complex(0.0, -k * length));
    const double denominator = 12.56637061435916 * length;
    const complex g0(e.real() / denominator, e.imag() / denominator);
    for (int32_t i = 0; i < nout; ++i) out[i] = 0.0;
    if (n < 0 || n > max_order) return;

    const complex jkr(0.0, k * length);
    const double *f = factorials;
    int32_t index = 0;
    // With a outermost and c as the remainder, order 1 is written as the z, y and x derivatives.
    // The block fills (n + 1)(n + 2) / 2 entries, which nout has to cover.
    for (int32_t a = 0; a <= n; ++a) {
        for (int32_t b = 0; b <= n - a; ++b, ++index) {
            const int32_t c = n - a - b;
            complex sum = 0.0;
            for (int32_t p = 0; p <= a / 2; ++p) {
                for (int32_t q = 0; q <= b / 2; ++q) {
                    for (int32_t s = 0; s <= c / 2; ++s) {
                        const int32_t m = n - p - q - s;
                        complex theta = 0.0;
                        // For m = 1 the terms are jkr and 2! / (2 * 1! * 0!) = 1, so theta is 1 +
                        // jkr.
                        for (int32_t t = 0; t <= m; ++t) {
                            const double two_t = static_cast<double>(int32_t{1} << t);
                            theta +=
                                f[m + t] * integer_power(jkr, m - t) / (two_t * f[t] * f[m - t]);
                        }
                        const double two_pqs = static_cast<double>(int32_t{1} << (p + q + s));
                        // With n = a = 2, p = 0 gives x^2 / r^4, while p = 1 has m = 1 and gives 2
                        // / 2 * (-1 / r^2).
                        const double w =
                            f[a] / (f[p] * f[a - 2 * p]) * (f[b] / (f[q] * f[b - 2 * q])) *
                            (f[c] / (f[s] * f[c - 2 * s])) * px[a - 2 * p] * py[b - 2 * q] *
                            pz[c - 2 * s] * integer_power(int32_t{-1}, m) *
                            integer_power(length, -2 * m) / two_pqs;
                        sum += w * theta;
                    }
                }
            }
            out[index] = sum * g0;
        }
    }
}

}  // namespace aceops::reference
