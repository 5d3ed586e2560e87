#include "fmm/wave_monomial_products.h"

#include "kernels/layout.h"
#include "kernels/single_precision.h"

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

bool wave_monomial_run(const double *a, const double *b, const double *c, int32_t n,
                       const double *factor_real, const double *factor_imag, int64_t count,
                       std::complex<float> *out, std::complex<float> *mirror,
                       int64_t mirror_stride) {
    // The parts of (-j)^n times the factor, as times_minus_j_power takes
    // them: which part of the factor, and whether negated.
    const int quarter = n % 4;
    const double *real_from = quarter % 2 == 0 ? factor_real : factor_imag;
    const double *imag_from = quarter % 2 == 0 ? factor_imag : factor_real;
    const bool negate_real = quarter >= 2, negate_imag = quarter == 1 || quarter == 2;
    // With the conjugate factor the same products change sign in one part:
    // the imaginary one for even n, the real one for odd n.
    const bool odd = n % 2 != 0;
    float *stored = reinterpret_cast<float *>(out);
    int64_t j = 0;
    bool non_finite = false;
#if defined(__SSE2__)
    const __m128d real_sign = _mm_set1_pd(negate_real ? -0.0 : 0.0);
    const __m128d imag_sign = _mm_set1_pd(negate_imag ? -0.0 : 0.0);
    const __m128 mirror_sign =
        odd ? _mm_setr_ps(-0.0f, 0.0f, -0.0f, 0.0f) : _mm_setr_ps(0.0f, -0.0f, 0.0f, -0.0f);
    kernels::NonFiniteNote note;
    for (; j + 2 <= count; j += 2) {
        // (f a) b c for each part, as (t * b) * c with t = a * f.
        const __m128d x = _mm_loadu_pd(a + j), y = _mm_loadu_pd(b + j), z = _mm_loadu_pd(c + j);
        const __m128d re = _mm_xor_pd(_mm_loadu_pd(real_from + j), real_sign);
        const __m128d im = _mm_xor_pd(_mm_loadu_pd(imag_from + j), imag_sign);
        const __m128d value_re = _mm_mul_pd(_mm_mul_pd(_mm_mul_pd(re, x), y), z);
        const __m128d value_im = _mm_mul_pd(_mm_mul_pd(_mm_mul_pd(im, x), y), z);
        const __m128 v = _mm_unpacklo_ps(_mm_cvtpd_ps(value_re), _mm_cvtpd_ps(value_im));
        note.add(v);
        _mm_storeu_ps(stored + 2 * j, v);
        if (mirror != nullptr) {
            const __m128 w = _mm_xor_ps(v, mirror_sign);
            _mm_storel_pi(reinterpret_cast<__m64 *>(mirror + j * mirror_stride), w);
            _mm_storeh_pi(reinterpret_cast<__m64 *>(mirror + (j + 1) * mirror_stride), w);
        }
    }
    non_finite = note.seen();
#endif
    for (; j < count; ++j) {
        const double re = negate_real ? -real_from[j] : real_from[j];
        const double im = negate_imag ? -imag_from[j] : imag_from[j];
        const double value[2] = {((re * a[j]) * b[j]) * c[j], ((im * a[j]) * b[j]) * c[j]};
        for (int part = 0; part < 2; ++part) {
            non_finite |= kernels::stores_non_finite(value[part]);
            stored[2 * j + part] = kernels::to_single(value[part]);
        }
        if (mirror != nullptr)
            mirror[j * mirror_stride] =
                odd ? std::complex<float>(-out[j].real(), out[j].imag()) : std::conj(out[j]);
    }
    return non_finite;
}

}  // namespace aceops::fmm
