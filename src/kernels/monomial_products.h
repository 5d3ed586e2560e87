// Monomials of a shift vector over one order block, from three per-axis
// power tables, in the packed multi-index order.
#ifndef ACEOPS_KERNELS_MONOMIAL_PRODUCTS_H
#define ACEOPS_KERNELS_MONOMIAL_PRODUCTS_H

#include <cstdint>

namespace aceops::kernels {

// Writes the (n+1)(n+2)/2 entries (b[ay] * a[ax]) * c[az] of order block n
// (none when n < 0) and sets out[block..nout) to zero. a, b and c are read at
// 0..n; out must hold the whole block whatever nout says.
void monomial_products(const double *a, const double *b, const double *c, int32_t n, double *out,
                       int32_t nout);

}  // namespace aceops::kernels

#endif
