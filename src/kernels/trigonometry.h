// Sine and cosine computed by the library itself, so that the Linux and the
// Windows builds store the same tables: mingw-w64 takes sin and cos from its
// own math library, whose x87 code reduces with a 66-bit pi and is off by
// about 3e-5 relative near multiples of pi/2 (cos(fl(pi/2)) among them).
// Within 1 ulp of the true value for |x| <= 1.6e6, and the same bits on every
// IEEE double platform there; NaN or infinity gives NaN.
#ifndef ACEOPS_KERNELS_TRIGONOMETRY_H
#define ACEOPS_KERNELS_TRIGONOMETRY_H

#include <complex>

namespace aceops::kernels {

// Largest |x| reduced here; beyond it std::sin and std::cos are used.
constexpr double trig_reduction_limit = 1.6e6;

// s = sin(x), c = cos(x).
void sin_cos(double x, double &s, double &c);

// The same for the argument x + x_tail carried as an unevaluated sum of two
// doubles (|x_tail| <= half an ulp of x), for arguments computed in a wider
// precision than double.
void sin_cos(double x, double x_tail, double &s, double &c);

// exp(j angle) = (cos(angle), sin(angle)).
std::complex<double> unit_phase(double angle);

// exp(j angle) and exp(-j angle), the latter bit for bit unit_phase(-angle):
// below the reduction limit every step is odd in the angle, so it is the
// conjugate.
void unit_phases(double angle, std::complex<double> &positive, std::complex<double> &negative);

}  // namespace aceops::kernels

#endif
