/*
 * Fills one order block with products from three power tables.
 */
#include "kernels/monomial_products.h"

#include "kernels/layout.h"

namespace aceops::kernels {

void monomial_products(const double *a, const double *b, const double *c, int32_t n, double *out,
                       int32_t nout) {
    // Must precede the return: for n < 0 the block is empty and all nout entries become zero.
    for (int32_t i = block_size(n); i < nout; ++i) out[i] = 0.0;
    if (n < 0) return;
    int64_t index = 0;
    for (int32_t ax = 0; ax <= n; ++ax)
        for (int32_t ay = 0; ay <= n - ax; ++ay) out[index++] = (b[ay] * a[ax]) * c[n - ax - ay];
}

}  // namespace aceops::kernels
