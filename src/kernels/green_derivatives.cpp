// The derivatives come from a recurrence on Taylor coefficients that follows
// from the Helmholtz equation (Li, Johnston and Krasny, J. Comput. Phys. 228,
// 2009, written for exp(-kappa r)/r; here kappa = jk). With
// a_g = D^g phi / g!, phi = exp(-kappa r)/r, b_g the coefficients of
// exp(-kappa r), n = |g| and terms with a negative index left out:
//   n b_g      = -kappa sum_i (x_i a_{g-e_i} + a_{g-2e_i})
//   n r^2 a_g  = -(2n-1) sum_i x_i a_{g-e_i} - (n-1) sum_i a_{g-2e_i}
//                - kappa sum_i (x_i b_{g-e_i} + b_{g-2e_i})
// Unlike the closed form, whose alternating sums lose about a digit every
// two orders, its error does not grow with the order by itself. It does grow
// where kr is near the order: along R the coefficients first rise like
// (kr)^n / n! above those of 1/r and then fall back by cancellation (the
// partial sums of exp(jkr)), and the rounding made at the peak stays. At
// kr = 15 that costs three to four digits by order 30 (4e-12 of the block's
// largest entry in double), so the recurrence runs in extended precision,
// which keeps every block within a few 1e-15 of its largest entry to order 30.
#include "kernels/green_derivatives.h"

#include <cmath>
#include <limits>
#include <vector>

#include "kernels/layout.h"
#include "kernels/trigonometry.h"

namespace aceops::kernels {

namespace {

using complex = std::complex<double>;

// x87 extended precision on x86-64 with GCC and MinGW; with a 53-bit long
// double (MSVC) the orders above 20 would lose the accuracy promised above.
using wide_real = long double;
static_assert(std::numeric_limits<wide_real>::digits >= 64,
              "the recurrence needs a long double with at least 64 mantissa bits");

// A plain pair rather than std::complex: the recurrence needs only sums and
// real scalings, and the rolling storage stays uninitialised.
struct wide {
    wide_real re, im;
};
inline wide operator+(wide a, wide b) { return {a.re + b.re, a.im + b.im}; }
inline wide &operator+=(wide &a, wide b) { return a = a + b; }
inline wide operator*(wide_real s, wide a) { return {s * a.re, s * a.im}; }

// 4 pi as the host's code writes it.
constexpr double four_pi = 12.56637061435916;

// Rolling storage for the last three order blocks of a and b.
class RollingBlocks {
public:
    explicit RollingBlocks(int32_t max_order) {
        const std::size_t block = static_cast<std::size_t>(block_size(max_order));
        if (max_order > ACEOPS_LARGEST_DERIVATIVE_ORDER) {
            heap_.resize(6 * block);
            data_ = heap_.data();
        } else {
            data_ = stack_;
        }
        stride_ = block;
    }
    wide *a(int32_t n) { return data_ + stride_ * static_cast<std::size_t>(n % 3); }
    wide *b(int32_t n) { return data_ + stride_ * static_cast<std::size_t>(3 + n % 3); }

private:
    wide stack_[6 * static_cast<std::size_t>(block_size(ACEOPS_LARGEST_DERIVATIVE_ORDER))];
    std::vector<wide> heap_;  // only beyond ACEOPS_LARGEST_DERIVATIVE_ORDER
    wide *data_;
    std::size_t stride_;
};

// Runs the recurrence for orders 0..max_order and hands each block of a
// (Taylor coefficients) to emit(n, a_block).
template <class Emit>
void taylor_coefficients(double k, const double (&r)[3], int32_t max_order, Emit emit) {
    if (max_order < 0) return;
    const wide_real x[3] = {r[0], r[1], r[2]};
    const wide_real r2 = (x[0] * x[0] + x[1] * x[1]) + x[2] * x[2];
    const wide_real length = std::sqrt(r2);
    const wide_real kk = k;
    // -kappa z with kappa = jk, without a general complex product
    const auto minus_kappa_times = [kk](wide z) { return wide{kk * z.im, -kk * z.re}; };
    // kr split into two doubles keeps its extended-precision bits.
    const wide_real kr = kk * length;
    const double kr_high = static_cast<double>(kr);
    double sine, cosine;
    sin_cos(kr_high, static_cast<double>(kr - kr_high), sine, cosine);
    const wide phase = {cosine, -sine};
    RollingBlocks blocks(max_order);
    blocks.a(0)[0] = (1 / length) * phase;
    blocks.b(0)[0] = phase;
    emit(0, blocks.a(0));
    for (int32_t n = 1; n <= max_order; ++n) {
        wide *a = blocks.a(n);
        wide *b = blocks.b(n);
        const wide *a1 = blocks.a(n - 1);
        const wide *b1 = blocks.b(n - 1);
        const wide *a2 = n >= 2 ? blocks.a(n - 2) : nullptr;
        const wide *b2 = n >= 2 ? blocks.b(n - 2) : nullptr;
        const wide_real inv_n = wide_real(1) / n;
        const wide_real inv_nr2 = wide_real(1) / (n * r2);
        int32_t index = 0;
        for (int32_t ax = 0; ax <= n; ++ax) {
            for (int32_t ay = 0; ay <= n - ax; ++ay, ++index) {
                const int32_t az = n - ax - ay;
                wide xa{0, 0}, sa{0, 0}, xb{0, 0}, sb{0, 0};  // sums over the axes
                if (ax >= 1) {
                    const int32_t i = index_in_block(n - 1, ax - 1, ay);
                    xa += x[0] * a1[i];
                    xb += x[0] * b1[i];
                }
                if (ay >= 1) {
                    const int32_t i = index_in_block(n - 1, ax, ay - 1);
                    xa += x[1] * a1[i];
                    xb += x[1] * b1[i];
                }
                if (az >= 1) {
                    const int32_t i = index_in_block(n - 1, ax, ay);
                    xa += x[2] * a1[i];
                    xb += x[2] * b1[i];
                }
                if (ax >= 2) {
                    const int32_t i = index_in_block(n - 2, ax - 2, ay);
                    sa += a2[i];
                    sb += b2[i];
                }
                if (ay >= 2) {
                    const int32_t i = index_in_block(n - 2, ax, ay - 2);
                    sa += a2[i];
                    sb += b2[i];
                }
                if (az >= 2) {
                    const int32_t i = index_in_block(n - 2, ax, ay);
                    sa += a2[i];
                    sb += b2[i];
                }
                b[index] = inv_n * minus_kappa_times(xa + sa);
                a[index] = inv_nr2 * (-wide_real(2 * n - 1) * xa + -wide_real(n - 1) * sa +
                                      minus_kappa_times(xb + sb));
            }
        }
        emit(n, a);
    }
}

// D^g G = g! a_g / (4 pi), written as block n of the packed order and
// rounded to double once.
void scale_block(int32_t n, const wide *a, const double *factorials, complex *out) {
    int32_t index = 0;
    for (int32_t ax = 0; ax <= n; ++ax)
        for (int32_t ay = 0; ay <= n - ax; ++ay, ++index) {
            const wide_real weight = wide_real(factorials[ax]) * factorials[ay] *
                                     factorials[n - ax - ay] / wide_real(four_pi);
            out[index] = complex(static_cast<double>(weight * a[index].re),
                                 static_cast<double>(weight * a[index].im));
        }
}

}  // namespace

void green_derivatives_up_to(double k, const double (&r)[3], int32_t max_order,
                             const double *factorials, std::complex<double> *tensor) {
    taylor_coefficients(k, r, max_order, [&](int32_t n, const wide *a) {
        scale_block(n, a, factorials, tensor + term_count(n - 1));
    });
}

void green_derivatives(double k, const double (&r)[3], int32_t n, std::complex<double> *out,
                       int32_t nout, const double *factorials) {
    for (int32_t i = block_size(n); i < nout; ++i) out[i] = 0.0;
    if (n < 0) return;
    taylor_coefficients(k, r, n, [&](int32_t order, const wide *a) {
        if (order == n) scale_block(n, a, factorials, out);
    });
}

}  // namespace aceops::kernels
