/*
 * Forms the products (-j)^n * factor * a * b * c in two layouts: a whole order block for one wave
 * in double precision, or one or two multi-indices over a run of waves in single precision. The
 * run functions set up a RunRow per multi-index, which turns the power of -j into a choice of
 * parts and signs once, before the loop over waves. With SSE2 they take waves in pairs and leave
 * an odd last one to the scalar code; otherwise the scalar loop does the whole run. Both paths
 * multiply in the order the block version uses, so the roundings agree.
 */
#include "fmm/wave_monomial_products.h"

#include "kernels/layout.h"
#include "kernels/single_precision.h"

namespace aceops::fmm {

namespace {
// factor * (-j)^n by exchanging parts: exact, unlike a general product.
std::complex<double> times_minus_j_power(std::complex<double> f, int32_t n) {
    // For f = 2 + 3j, n = 1 gives 3 - 2j and n = 3 gives -3 + 2j. n must not be negative, because
    // the remainder would then be negative too and fall into the wrong case.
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
    // The tail is cleared before the test on n, so a negative order still gets its zeros.
    for (int32_t p = kernels::block_size(n); p < count; ++p) out[p] = 0.0;
    if (n < 0) return;
    const std::complex<double> f = times_minus_j_power(factor, n);
    int64_t p = 0;
    for (int32_t ax = 0; ax <= n; ++ax) {
        const std::complex<double> t = a[ax] * f;
        // p advances with ay fastest and az taking what is left: for n = 2 the order is (0,0,2),
        // (0,1,1), (0,2,0), (1,0,1), (1,1,0), (2,0,0).
        for (int32_t ay = 0; ay <= n - ax; ++ay) out[p++] = (t * b[ay]) * c[n - ax - ay];
    }
}

namespace {

// One multi-index of a run: its axis powers over the waves, and which part
// of each factor, negated or not, makes each part of (-j)^n times it (as
// times_minus_j_power takes them). With the conjugate factor the products
// change sign in one part: the imaginary one for even n, the real one for
// odd n.
struct RunRow {
    const double *a, *b, *c, *real_from, *imag_from;
    bool negate_real, negate_imag, odd;
    std::complex<float> *out;
    RunRow(const double *a_, const double *b_, const double *c_, int32_t n,
           const double *factor_real, const double *factor_imag, std::complex<float> *out_)
        : a(a_), b(b_), c(c_), out(out_) {
        // For n = 1 the real part is the factor's imaginary part as it is, and the imaginary part
        // is its real part negated; for n = 3 the same exchange carries the opposite signs.
        const int quarter = n % 4;
        real_from = quarter % 2 == 0 ? factor_real : factor_imag;
        imag_from = quarter % 2 == 0 ? factor_imag : factor_real;
        negate_real = quarter >= 2;
        negate_imag = quarter == 1 || quarter == 2;
        odd = n % 2 != 0;
    }
    // Wave j alone; true when a stored part is not finite.
    bool store(int64_t j) const {
        const double re = negate_real ? -real_from[j] : real_from[j];
        const double im = negate_imag ? -imag_from[j] : imag_from[j];
        // The grouping ((f a) b) c must stay as it is: another order could round differently from
        // wave_monomial_products and from store_pair.
        const double value[2] = {((re * a[j]) * b[j]) * c[j], ((im * a[j]) * b[j]) * c[j]};
        bool non_finite = false;
        for (int part = 0; part < 2; ++part) non_finite |= kernels::stores_non_finite(value[part]);
        out[j] = {kernels::to_single(value[0]), kernels::to_single(value[1])};
        return non_finite;
    }
    // Reads back the rounded out[j], so store(j) has to run first. For odd n, 3 - 2j becomes -3 -
    // 2j.
    std::complex<float> mirrored(int64_t j) const {
        return odd ? std::complex<float>(-out[j].real(), out[j].imag()) : std::conj(out[j]);
    }
#if defined(__SSE2__)
    // Waves j and j + 1 as (re, im, re, im), stored.
    __m128 store_pair(int64_t j) const {
        // An exclusive or with -0.0 flips just the sign bit, as the scalar negation does; with 0.0
        // it changes nothing.
        const __m128d real_sign = _mm_set1_pd(negate_real ? -0.0 : 0.0);
        const __m128d imag_sign = _mm_set1_pd(negate_imag ? -0.0 : 0.0);
        // (f a) b c for each part, as (t * b) * c with t = a * f.
        const __m128d x = _mm_loadu_pd(a + j), y = _mm_loadu_pd(b + j), z = _mm_loadu_pd(c + j);
        const __m128d re = _mm_xor_pd(_mm_loadu_pd(real_from + j), real_sign);
        const __m128d im = _mm_xor_pd(_mm_loadu_pd(imag_from + j), imag_sign);
        const __m128d value_re = _mm_mul_pd(_mm_mul_pd(_mm_mul_pd(re, x), y), z);
        const __m128d value_im = _mm_mul_pd(_mm_mul_pd(_mm_mul_pd(im, x), y), z);
        // Each conversion leaves two floats in the low half of its register; interleaving them
        // gives re, im of wave j and then of wave j + 1.
        const __m128 v = _mm_unpacklo_ps(_mm_cvtpd_ps(value_re), _mm_cvtpd_ps(value_im));
        _mm_storeu_ps(reinterpret_cast<float *>(out + j), v);
        return v;
    }
    // The sign mask for `mirrored` in the lane order of store_pair: lanes 0 and 2 are real parts,
    // 1 and 3 imaginary.
    __m128 mirror_sign() const {
        return odd ? _mm_setr_ps(-0.0f, 0.0f, -0.0f, 0.0f) : _mm_setr_ps(0.0f, -0.0f, 0.0f, -0.0f);
    }
#endif
};

}  // namespace

bool wave_monomial_run(const double *a, const double *b, const double *c, int32_t n,
                       const double *factor_real, const double *factor_imag, int64_t count,
                       std::complex<float> *out, std::complex<float> *mirror,
                       int64_t mirror_stride) {
    const RunRow row(a, b, c, n, factor_real, factor_imag, out);
    int64_t j = 0;
    bool non_finite = false;
#if defined(__SSE2__)
    const __m128 mirror_sign = row.mirror_sign();
    kernels::NonFiniteNote note;
    // store_pair touches waves j and j + 1, hence the bound j + 2 <= count. For count = 5 this
    // loop covers waves 0 to 3 and the scalar loop below wave 4.
    for (; j + 2 <= count; j += 2) {
        const __m128 v = row.store_pair(j);
        note.add(v);
        if (mirror != nullptr) {
            const __m128 w = _mm_xor_ps(v, mirror_sign);
            // The low half holds wave j and the high half wave j + 1; they are stored separately
            // because their places in `mirror` lie a stride apart.
            _mm_storel_pi(reinterpret_cast<__m64 *>(mirror + j * mirror_stride), w);
            _mm_storeh_pi(reinterpret_cast<__m64 *>(mirror + (j + 1) * mirror_stride), w);
        }
    }
    non_finite = note.seen();
#endif
    for (; j < count; ++j) {
        non_finite |= row.store(j);
        if (mirror != nullptr) mirror[j * mirror_stride] = row.mirrored(j);
    }
    return non_finite;
}

// Steps both rows through the waves together, so that the two mirrored values of a wave go out in
// one store. Unlike wave_monomial_run it writes `mirror` without a null test, so the caller must
// supply it, with a stride of at least 2 to keep neighbouring waves from overlapping.
bool wave_monomial_run_pair(const WaveRunIndex (&index)[2], const double *factor_real,
                            const double *factor_imag, int64_t count,
                            std::complex<float> *const (&out)[2], std::complex<float> *mirror,
                            int64_t mirror_stride) {
    const RunRow rows[2] = {
        {index[0].a, index[0].b, index[0].c, index[0].order, factor_real, factor_imag, out[0]},
        {index[1].a, index[1].b, index[1].c, index[1].order, factor_real, factor_imag, out[1]}};
    int64_t j = 0;
    bool non_finite = false;
#if defined(__SSE2__)
    const __m128 first_sign = rows[0].mirror_sign(), second_sign = rows[1].mirror_sign();
    kernels::NonFiniteNote note;
    for (; j + 2 <= count; j += 2) {
        const __m128 first = rows[0].store_pair(j), second = rows[1].store_pair(j);
        note.add(first);
        note.add(second);
        const __m128 w0 = _mm_xor_ps(first, first_sign), w1 = _mm_xor_ps(second, second_sign);
        // Wave j's two mirrored values, then wave j + 1's.
        _mm_storeu_ps(reinterpret_cast<float *>(mirror + j * mirror_stride), _mm_movelh_ps(w0, w1));
        // _mm_movehl_ps puts the upper half of its second argument in the low lanes, so w0 comes
        // second here to keep the first multi-index in front.
        _mm_storeu_ps(reinterpret_cast<float *>(mirror + (j + 1) * mirror_stride),
                      _mm_movehl_ps(w1, w0));
    }
    non_finite = note.seen();
#endif
    for (; j < count; ++j)
        for (int r = 0; r < 2; ++r) {
            non_finite |= rows[r].store(j);
            mirror[j * mirror_stride + r] = rows[r].mirrored(j);
        }
    return non_finite;
}

}  // namespace aceops::fmm
