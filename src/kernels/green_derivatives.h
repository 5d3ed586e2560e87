// Cartesian derivatives of G(R) = exp(-jkr) / (4 pi r) with respect to the
// components of R, in the packed multi-index order. No factorial scaling:
// entry (a, b, c) is d^a/dx^a d^b/dy^b d^c/dz^c G at R. R must be nonzero.
#ifndef ACEOPS_KERNELS_GREEN_DERIVATIVES_H
#define ACEOPS_KERNELS_GREEN_DERIVATIVES_H

#include <complex>
#include <cstdint>

namespace aceops::kernels {

// Highest order the kernel is specified for (P <= 15 for the ACE operators).
constexpr int32_t max_derivative_order = 30;

// All orders 0..max_order, T(max_order) entries into `tensor`. `factorials`
// holds i! for i = 0..max_order at least.
void green_derivative_tensor(double k, const double (&r)[3], int32_t max_order,
                             const double *factorials, std::complex<double> *tensor);

// One order block n: first sets out[0..nout) to zero, then writes the
// (n+1)(n+2)/2 entries of the block (nothing more when n < 0).
void green_derivatives(const double &k, const double (&r)[3], const int32_t &n,
                       std::complex<double> *out, const int32_t &nout, const double *factorials);

}  // namespace aceops::kernels

#endif
