// Cartesian derivatives of G(R) = exp(-jkr) / (4 pi r) with respect to the
// components of R, in the packed multi-index order. No factorial scaling:
// entry (a, b, c) is d^a/dx^a d^b/dy^b d^c/dz^c G at R. R must be nonzero.
#ifndef ACEOPS_KERNELS_GREEN_DERIVATIVES_H
#define ACEOPS_KERNELS_GREEN_DERIVATIVES_H

#include <complex>
#include <cstdint>

#include "aceops/aceops.h"

// The kernel is specified up to order ACEOPS_LARGEST_DERIVATIVE_ORDER (30),
// the translations of ACE order P <= ACEOPS_LARGEST_VERIFIED_ORDER (15).
namespace aceops::kernels {

// Every order block 0..max_order at once, T(max_order) entries into
// `tensor` in packed order: the blocks green_derivatives gives one by one,
// from one pass of the recurrence. `factorials` holds i! for i = 0..max_order
// at least. This is what the set-up uses.
void green_derivatives_up_to(double k, const double (&r)[3], int32_t max_order,
                             const double *factorials, std::complex<double> *tensor);

// The order block n alone: its (n+1)(n+2)/2 entries into out (nothing when
// n < 0), and out[block..nout) set to zero. The block is written whole
// whatever nout is. Test-only: the tests and benchmarks hold one block at a
// time against the closed form; no set-up calls it.
void green_derivatives(double k, const double (&r)[3], int32_t n, std::complex<double> *out,
                       int32_t nout, const double *factorials);

}  // namespace aceops::kernels

#endif
