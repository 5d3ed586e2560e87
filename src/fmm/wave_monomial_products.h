// One order block of a plane wave's Taylor terms.
#ifndef ACEOPS_FMM_WAVE_MONOMIAL_PRODUCTS_H
#define ACEOPS_FMM_WAVE_MONOMIAL_PRODUCTS_H

#include <complex>
#include <cstdint>

namespace aceops::fmm {

// For n >= 0 writes the (n+1)(n+2)/2 entries of order block n in packed
// order:
//   out[p] = (-j)^n * factor * a[ax] * b[ay] * c[az]
// for the p-th multi-index (ax, ay, az) of the block, and sets
// out[block..count) to zero. The block is written whole whatever count is;
// a, b and c hold at least n + 1 entries.
void wave_monomial_products(const double *a, const double *b, const double *c, int32_t n,
                            std::complex<double> *out, int32_t count, std::complex<double> factor);

}  // namespace aceops::fmm

#endif
