#include "fmm/wave_monomial_products.h"

#include "kernels/layout.h"

namespace aceops::fmm {

namespace {
// factor * (-j)^n by exchanging parts: exact, unlike a general product.
std::complex<double> times_minus_j_power(std::complex<double> f, int32_t n) {
    switch (n % 4) {
        case 0:
            return f;
        case 1:
            return {f.imag(), -f.real()};
        case 2:
            return {-f.real(), -f.imag()};
        default:
            return {-f.imag(), f.real()};
    }
}
}  // namespace

void wave_monomial_products(const double *a, const double *b, const double *c, int32_t n,
                            std::complex<double> *out, int32_t count, std::complex<double> factor) {
    for (int32_t p = kernels::block_size(n); p < count; ++p) out[p] = 0.0;
    if (n < 0) return;
    const std::complex<double> f = times_minus_j_power(factor, n);
    int64_t p = 0;
    for (int32_t ax = 0; ax <= n; ++ax) {
        const std::complex<double> t = a[ax] * f;
        for (int32_t ay = 0; ay <= n - ax; ++ay) out[p++] = (t * b[ay]) * c[n - ax - ay];
    }
}

}  // namespace aceops::fmm
