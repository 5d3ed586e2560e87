// Rounding to the stored single precision, once per value, with a note of
// whether the value fits: every stored table reports a value that does not
// (an infinity or NaN) without a second pass over what it wrote.
#ifndef ACEOPS_KERNELS_SINGLE_PRECISION_H
#define ACEOPS_KERNELS_SINGLE_PRECISION_H

#include <cfloat>
#include <cmath>
#include <complex>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace aceops::kernels {

// Doubles at or beyond FLT_MAX + half its ulp round to infinity; below it
// they round to a finite float. Converting such a double with a cast is
// undefined in C++, so it is done explicitly.
constexpr double single_overflow = static_cast<double>(FLT_MAX) + 0x1p103;

inline float to_single(double v) {
    if (std::fabs(v) >= single_overflow) return v > 0 ? HUGE_VALF : -HUGE_VALF;
    return static_cast<float>(v);
}

// True when the stored value of v is an infinity or NaN.
inline bool stores_non_finite(double v) { return !(std::fabs(v) < single_overflow); }

#if defined(__SSE2__)
// Whether any of the rounded values added is an infinity or a NaN.
class NonFiniteNote {
public:
    void add(__m128 v) {
        // not (|v| <= FLT_MAX): an infinity or a NaN
        beyond_ = _mm_or_ps(beyond_, _mm_cmpnle_ps(_mm_and_ps(v, magnitude_), largest_));
    }
    bool seen() const { return _mm_movemask_ps(beyond_) != 0; }

private:
    __m128 magnitude_ = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    __m128 largest_ = _mm_set1_ps(FLT_MAX);
    __m128 beyond_ = _mm_setzero_ps();
};
#endif

// out[j] = to_single(in[j] * scale) for j < count; true when any stored value
// is not finite. The hardware's conversion rounds exactly as to_single does
// (overflow to infinity at FLT_MAX + half an ulp), so the vector path and
// the scalar one store the same bits. Test-only since the translations are
// gathered (gather_columns_to_single): store_guard_test still holds its
// paths to to_single.
inline bool scale_to_single(const double *in, double scale, float *out, int64_t count) {
    int64_t j = 0;
    bool non_finite = false;
#if defined(__SSE2__)
    const __m128d s = _mm_set1_pd(scale);
    NonFiniteNote note;
    for (; j + 4 <= count; j += 4) {
        const __m128 low = _mm_cvtpd_ps(_mm_mul_pd(_mm_loadu_pd(in + j), s));
        const __m128 high = _mm_cvtpd_ps(_mm_mul_pd(_mm_loadu_pd(in + j + 2), s));
        const __m128 v = _mm_movelh_ps(low, high);
        note.add(v);
        _mm_storeu_ps(out + j, v);
    }
    if (j + 2 <= count) {
        // The upper half of a two-value conversion is 0, never beyond.
        const __m128 v = _mm_cvtpd_ps(_mm_mul_pd(_mm_loadu_pd(in + j), s));
        note.add(v);
        _mm_storel_pi(reinterpret_cast<__m64 *>(out + j), v);
        j += 2;
    }
    non_finite = note.seen();
#endif
    for (; j < count; ++j) {
        const double v = in[j] * scale;
        non_finite |= stores_non_finite(v);
        out[j] = to_single(v);
    }
    return non_finite;
}

// The matrix of a translation: column m (count entries) is
// out[j] = to_single(in[index[j]] * scale[m]) for both parts, index and out
// advancing by count per column; true when any stored value is not finite.
inline bool gather_columns_to_single(const std::complex<double> *in, const int32_t *index,
                                     const double *scale, std::complex<float> *out, int64_t count,
                                     int64_t columns) {
    const double *parts = reinterpret_cast<const double *>(in);
    float *stored = reinterpret_cast<float *>(out);
    bool non_finite = false;
#if defined(__SSE2__)
    NonFiniteNote note;
#endif
    for (int64_t m = 0; m < columns; ++m, index += count, stored += 2 * count) {
        int64_t j = 0;
#if defined(__SSE2__)
        const __m128d s = _mm_set1_pd(scale[m]);
        for (; j + 2 <= count; j += 2) {
            const __m128 first =
                _mm_cvtpd_ps(_mm_mul_pd(_mm_loadu_pd(parts + 2 * int64_t{index[j]}), s));
            const __m128 second =
                _mm_cvtpd_ps(_mm_mul_pd(_mm_loadu_pd(parts + 2 * int64_t{index[j + 1]}), s));
            const __m128 v = _mm_movelh_ps(first, second);
            note.add(v);
            _mm_storeu_ps(stored + 2 * j, v);
        }
#endif
        for (; j < count; ++j)
            for (int part = 0; part < 2; ++part) {
                const double v = parts[2 * int64_t{index[j]} + part] * scale[m];
                non_finite |= stores_non_finite(v);
                stored[2 * j + part] = to_single(v);
            }
    }
#if defined(__SSE2__)
    non_finite |= note.seen();
#endif
    return non_finite;
}

}  // namespace aceops::kernels

#endif
