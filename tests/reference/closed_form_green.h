// The literal closed form of the derivatives of G(R) = exp(-jkr) / (4 pi r):
// a triple sum over the Taylor terms of each axis with reverse Bessel
// polynomials, every power formed afresh per term. Its alternating sums lose
// about a digit every two orders, so it is a slow reference for tests and
// benchmarks at low orders only; the library uses the recurrence.
#ifndef ACEOPS_REFERENCE_CLOSED_FORM_GREEN_H
#define ACEOPS_REFERENCE_CLOSED_FORM_GREEN_H

#include <complex>
#include <cstdint>

namespace aceops::reference {

// Same contract as kernels::green_derivatives: clears out[0..nout), then
// writes block n (nothing more when n < 0 or n > 30, where the form's 32-bit
// powers of two would overflow). `factorials` holds i! for i = 0..2n.
void closed_form_green_derivatives(const double &k, const double (&r)[3], const int32_t &n,
                                   std::complex<double> *out, const int32_t &nout,
                                   const double *factorials);

}  // namespace aceops::reference

#endif
