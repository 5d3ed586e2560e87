// Cody-Waite reduction by pi/2 carried in two doubles, then Taylor
// polynomials on |r| <= pi/4. The constants come from mpmath
// (tests/data/generate_trig_reference.py --constants prints them).
#include "kernels/trigonometry.h"

#include <cmath>
#include <cstddef>

namespace aceops::kernels {

namespace {

// pi/2 = P1 + P2 + P3 + P4 to 2^-160. P1..P3 have 33 significant bits, so
// n * Pi is exact for |n| < 2^20, which the reduction limit keeps. Three
// parts (119 bits) would not do: x = 321307.9594422229 lies 2^-54 from
// 204551 pi/2, and 2^18 * 2^-119 of that is 2^-47 relative. The closest
// double below the limit, 45.553093477052, is 2^-60.5 from 29 pi/2.
constexpr double half_pi_1 = 0x1.921fb544p+0;
constexpr double half_pi_2 = 0x1.0b4611a6p-34;
constexpr double half_pi_3 = 0x1.3198a2ep-69;
constexpr double half_pi_4 = 0x1.b839a252049c1p-104;
constexpr double two_over_pi = 0.63661977236758138;

// Taylor coefficients: sin r = r + r z S(z), cos r = 1 - z/2 + z^2 C(z) with
// z = r^2. The first omitted terms are below 2^-62 of the result at pi/4.
constexpr double sin_coefficients[] = {
    -0.16666666666666666,   0.0083333333333333332,  -0.00019841269841269841, 2.7557319223985893e-06,
    -2.505210838544172e-08, 1.6059043836821613e-10, -7.6471637318198164e-13, 2.8114572543455206e-15,
};
constexpr double cos_coefficients[] = {
    0.041666666666666664, -0.0013888888888888889,  2.4801587301587302e-05, -2.7557319223985888e-07,
    2.08767569878681e-09, -1.1470745597729725e-11, 4.7794773323873853e-14, -1.5619206968586225e-16,
};

// Below this sin x rounds to x and cos x to 1; it also keeps the sign of -0.
constexpr double tiny = 0x1p-27;

template <std::size_t N>
double horner(const double (&c)[N], double z) {
    double p = c[N - 1];
    for (std::size_t i = N - 1; i-- > 0;) p = p * z + c[i];
    return p;
}

// a + b = s + e exactly.
void two_sum(double a, double b, double &s, double &e) {
    s = a + b;
    const double bb = s - a;
    e = (a - (s - bb)) + (b - bb);
}

// a * a = p + e exactly. Dekker's split rather than fma, which without -mfma
// is a call into the platform's math library again.
void two_square(double a, double &p, double &e) {
    constexpr double split = 0x1p27 + 1.0;
    const double t = split * a;
    const double high = t - (t - a);
    const double low = a - high;
    p = a * a;
    e = ((high * high - p) + 2.0 * high * low) + low * low;
}

// sin and cos of hi + lo, |hi| <= pi/4 (slightly more after rounding of n),
// |lo| <= half an ulp of hi.
void kernel(double hi, double lo, double &s, double &c) {
    const double z = hi * hi;
    s = hi + (hi * z * horner(sin_coefficients, z) + lo * (1.0 - 0.5 * z));

    // 1 - z/2 carries most of the rounding: its error and that of z are
    // added back.
    double zh, zl;
    two_square(hi, zh, zl);
    const double half_z = 0.5 * zh;
    const double w = 1.0 - half_z;
    const double w_error = ((1.0 - w) - half_z) - 0.5 * zl;
    c = w + (w_error + (zh * zh * horner(cos_coefficients, zh) - hi * lo));
}

}  // namespace

void sin_cos(double x, double x_tail, double &s, double &c) {
    if (!std::isfinite(x)) {
        s = c = x - x;
        return;
    }
    const double magnitude = std::fabs(x);
    if (magnitude < tiny) {
        s = x;
        c = 1.0;
        return;
    }
    if (magnitude > trig_reduction_limit) {
        // Never reached by the library's angles and phases; the platform's
        // functions rather than a longer reduction.
        s = std::sin(x);
        c = std::cos(x);
        return;
    }
    const double n = std::nearbyint(x * two_over_pi);
    // Exact: n * P1 has at most 53 bits, and x - n P1 is a multiple of
    // min(ulp(x), 2^-32) below 1.
    const double t = x - n * half_pi_1;
    double s1, e1, s2, e2, s3, e3;
    two_sum(t, -(n * half_pi_2), s1, e1);
    two_sum(s1, -(n * half_pi_3), s2, e2);
    two_sum(s2, x_tail, s3, e3);
    double hi, lo;
    two_sum(s3, ((e1 + e2) + e3) - n * half_pi_4, hi, lo);

    double sr, cr;
    kernel(hi, lo, sr, cr);
    // |n| < 2^21: the conversion is exact, and unsigned keeps n mod 4 for n < 0.
    switch (static_cast<unsigned long long>(static_cast<long long>(n)) & 3u) {
        case 0:
            s = sr;
            c = cr;
            break;
        case 1:
            s = cr;
            c = -sr;
            break;
        case 2:
            s = -sr;
            c = -cr;
            break;
        default:
            s = -cr;
            c = sr;
            break;
    }
}

void sin_cos(double x, double &s, double &c) { sin_cos(x, 0.0, s, c); }

std::complex<double> unit_phase(double angle) {
    double s, c;
    sin_cos(angle, s, c);
    return {c, s};
}

void unit_phases(double angle, std::complex<double> &positive, std::complex<double> &negative) {
    positive = unit_phase(angle);
    negative = std::fabs(angle) <= trig_reduction_limit ? std::conj(positive) : unit_phase(-angle);
}

}  // namespace aceops::kernels
