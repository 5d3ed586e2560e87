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

// One multi-index of order n >= 0 over a run of plane waves, each with its
// own factor and axis powers, rounded to single precision:
//   out[j] = (-j)^n * (factor_real[j] + j factor_imag[j]) * a[j] * b[j] * c[j]
// with a[j], b[j], c[j] the powers of that multi-index's exponents for wave
// j. The products are those of wave_monomial_products in its order, so
// every stored part is the rounding of its value there. With `mirror`,
// also mirror[j * mirror_stride] = (-1)^n conj(out[j]): what the run with
// the conjugate factors stores, exactly, whenever every stored value is
// finite. True when a stored value is not finite.
bool wave_monomial_run(const double *a, const double *b, const double *c, int32_t n,
                       const double *factor_real, const double *factor_imag, int64_t count,
                       std::complex<float> *out, std::complex<float> *mirror = nullptr,
                       int64_t mirror_stride = 0);

// A multi-index of a run: its order and its axis powers over the waves.
struct WaveRunIndex {
    const double *a, *b, *c;
    int32_t order;
};

// Two multi-indices over the same run, as wave_monomial_run stores each
// into out[0] and out[1]; their mirrored values of wave j side by side, at
// mirror[j * mirror_stride] and the entry after it.
bool wave_monomial_run_pair(const WaveRunIndex (&index)[2], const double *factor_real,
                            const double *factor_imag, int64_t count,
                            std::complex<float> *const (&out)[2], std::complex<float> *mirror,
                            int64_t mirror_stride);

}  // namespace aceops::fmm

#endif
