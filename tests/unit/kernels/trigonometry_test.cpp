// The library's own sine and cosine: errors against high-precision values
// at arguments that stress the reduction (tests/data/generate_trig_reference.py),
// signs, non-finite input, and on Linux a sweep against glibc.
#include "kernels/trigonometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <random>

namespace aceops {
namespace {

using kernels::sin_cos;
using kernels::unit_phase;

// The true value as the nearest double plus the rest.
struct Exact {
    double nearest, rest;
};

// The spacing of doubles at the true value: below a power of two the
// nearest double may be that power, whose ulp is twice as large.
double ulp_at(Exact v) {
    const double m = std::fabs(v.nearest);
    if (m == 0.0) return std::numeric_limits<double>::denorm_min();
    double ulp = std::ldexp(1.0, std::ilogb(m) - 52);
    if (std::ldexp(1.0, std::ilogb(m)) == m && (v.rest < 0) == (v.nearest > 0)) ulp /= 2;
    return std::fmax(ulp, std::numeric_limits<double>::denorm_min());
}

// |got - true| in ulps of the true value.
double ulps(double got, Exact v) { return std::fabs((got - v.nearest) - v.rest) / ulp_at(v); }

struct Reference {
    double x, x_tail;  // the argument is x + x_tail
    Exact sin, cos;
};

// Zero, tiny and subnormal; the switch to the polynomials at 2^-27; pi/4 and
// its neighbours; the doubles nearest multiples of pi/2 (whose sines or
// cosines are tiny), also negated; large arguments; the doubles closest to a
// multiple of pi/2 below the reduction limit; the limit; and last arguments
// rounded from long double, passed as two doubles.
const Reference table[] = {
    {0, 0, 0, 0, 1, 0},
    {4.9406564584124654e-324, 0, 4.9406564584124654e-324, 0, 1, 0},
    {-1e-300, 0, -1e-300, 0, 1, 0},
    {9.9999999999999995e-21, 0, 9.9999999999999995e-21, -1.6666666666666664e-61, 1,
     -4.9999999999999996e-41},
    {9.3132257461547852e-10, 0, 9.3132257461547852e-10, -1.3463226115771934e-28, 1,
     -4.3368086899420177e-19},
    {7.4505805969238273e-09, 0, 7.4505805969238273e-09, -6.8931717712752279e-26, 1,
     -2.7755575615628907e-17},
    {7.4505805969238281e-09, 0, 7.4505805969238281e-09, -6.8931717712752302e-26, 1,
     -2.7755575615628914e-17},
    {-7.4505805969238281e-09, 0, -7.4505805969238281e-09, 6.8931717712752302e-26, 1,
     -2.7755575615628914e-17},
    {2.9999999999999997e-08, 0, 2.9999999999999991e-08, 2.1174449004242228e-24, 0.99999999999999956,
     -5.9107901499372697e-18},
    {-9.9999999999999995e-08, 0, -9.9999999999999823e-08, -5.3869007443631957e-24,
     0.999999999999995, -3.9963891867909492e-18},
    {1.0000000000000001e-05, 0, 9.9999999998333335e-06, 6.1823360628628227e-22, 0.99999999995,
     4.1374352084408787e-18},
    {0.5, 0, 0.47942553860420301, -5.1039698605560129e-18, 0.87758256189037276,
     -4.2623149864279997e-17},
    {1, 0, 0.8414709848078965, 1.7768450929355361e-18, 0.54030230586813977,
     -4.7609546126044172e-17},
    {2, 0, 0.90929742682568171, -1.4020906557816256e-17, -0.41614683654714241,
     1.9905963989574951e-17},
    {3, 0, 0.14112000805986721, 8.5772697870175017e-18, -0.98999249660044542,
     -4.2060261566099734e-17},
    {0.78539816339744817, 0, 0.70710678118654746, -3.7467688444825004e-17, 0.70710678118654757,
     5.1817057772811511e-17},
    {0.78539816339744828, 0, 0.70710678118654746, 4.1036934489363755e-17, 0.70710678118654757,
     -2.6687565161377232e-17},
    {0.78539816339744839, 0, 0.70710678118654757, 8.5192549610368528e-18, 0.70710678118654746,
     5.8301143669496652e-18},
    {1.5707963267948966, 0, 1, -1.874699728327322e-33, 6.123233995736766e-17,
     -1.4973849048591698e-33},
    {3.1415926535897931, 0, 1.2246467991473532e-16, -2.99476980971834e-33, -1,
     7.498798913309288e-33},
    {4.7123889803846897, 0, -1, 1.6872297554945898e-32, -1.8369701987210297e-16,
     -7.8337969295007993e-33},
    {6.2831853071795862, 0, -2.4492935982947064e-16, 5.9895396194366814e-33, 1,
     -2.9995195653237152e-32},
    {2.3561944901923448, 0, 0.70710678118654757, 1.6610237650397429e-17, -0.70710678118654746,
     2.26086832241091e-18},
    {3.9269908169872414, 0, -0.70710678118654746, 4.555867113418558e-17, -0.70710678118654768,
     5.1114262000343567e-17},
    {-1.5707963267948966, 0, -1, 1.874699728327322e-33, 6.123233995736766e-17,
     -1.4973849048591698e-33},
    {-3.1415926535897931, 0, -1.2246467991473532e-16, 2.99476980971834e-33, -1,
     7.498798913309288e-33},
    {-4.7123889803846897, 0, 1, -1.6872297554945898e-32, -1.8369701987210297e-16,
     -7.8337969295007993e-33},
    {-6.2831853071795862, 0, 2.4492935982947064e-16, -5.9895396194366814e-33, 1,
     -2.9995195653237152e-32},
    {10, 0, -0.54402111088936977, -3.8949898668223557e-17, -0.83907152907645244,
     -1.4147119988953418e-17},
    {100, 0, -0.50636564110975879, -3.0509470537921149e-18, 0.86231887228768389,
     4.3348098581365009e-17},
    {1000.5, 0, 0.99527395710521349, 5.1293231726011145e-17, 0.09710690144438526,
     3.9534046844460945e-18},
    {12345.678, 0, -0.70408131375338157, -1.9646969196301474e-17, 0.7101193587160628,
     -2.4815747415365305e-17},
    {100000, 0, 0.035748797972016508, 1.5429743706109861e-18, -0.99936080743821243,
     -2.3447088905187402e-17},
    {1000000, 0, -0.34999350217129294, -1.5952848809323968e-17, 0.93675212753314474,
     4.637088260214747e-17},
    {-1000000, 0, 0.34999350217129294, 1.5952848809323968e-17, 0.93675212753314474,
     4.637088260214747e-17},
    {-2.5, 0, -0.59847214410395655, 5.5214033340823749e-17, -0.8011436155469337,
     -1.8674742705085553e-17},
    {-12345.678, 0, 0.70408131375338157, 1.9646969196301474e-17, 0.7101193587160628,
     -2.4815747415365305e-17},
    {3141.5926535897934, 0, 1.3333070495890074e-13, 7.1362895617336138e-30, 1,
     -8.8885384424187197e-27},
    {45.553093477052002, 0, 1, -1.9156851423566429e-37, -6.1898063658835771e-19,
     5.5580050162449441e-36},
    {-45.553093477052002, 0, -1, 1.9156851423566429e-37, -6.1898063658835771e-19,
     5.5580050162449441e-36},
    {321307.9594422229, 0, -1, 9.8106817769273643e-34, -4.4296008345961293e-17,
     -2.1557056759137945e-33},
    {1285231.8377688916, 0, -1.7718403338384517e-16, -8.6228227036551768e-33, 1,
     -1.5697090843083783e-32},
    {1600000, 0, -0.5414010921983009, -2.2742445740129841e-17, 0.8407644482056118,
     -1.9361050397224839e-17},
    {1.5707963267948966, 6.1257422745431001e-17, 1, -3.1457312851525742e-40,
     -2.5082788063341661e-20, 1.2293331171481208e-36},
    {3.1415926535897931, 1.22514845490862e-16, -5.0165576126683323e-20, 2.4586662342962417e-36, -1,
     1.2582925140610297e-39},
    {31.415926535897931, 1.2247147740396258e-15, 6.7974892272631429e-20, -5.1253803812196861e-37, 1,
     -2.3102929897379238e-39},
    {10.606601717798213, 3.3306690738754696e-16, -0.92529918868796202, 5.4297048282035934e-18,
     -0.37923793509273207, -1.9144411420569273e-17},
};

TEST(Trigonometry, WithinAnUlpOfTheTrueValue) {
    for (const Reference &r : table) {
        double s = 0.0, c = 0.0;
        if (r.x_tail == 0.0)
            sin_cos(r.x, s, c);
        else
            sin_cos(r.x, r.x_tail, s, c);
        EXPECT_LE(ulps(s, r.sin), 1.0) << "sin(" << r.x << " + " << r.x_tail << ") = " << s;
        EXPECT_LE(ulps(c, r.cos), 1.0) << "cos(" << r.x << " + " << r.x_tail << ") = " << c;
    }
}

TEST(Trigonometry, UnitPhaseIsCosinePlusJSine) {
    for (const Reference &r : table) {
        if (r.x_tail != 0.0) continue;
        const std::complex<double> p = unit_phase(r.x);
        EXPECT_LE(ulps(p.real(), r.cos), 1.0) << r.x;
        EXPECT_LE(ulps(p.imag(), r.sin), 1.0) << r.x;
    }
}

// The cases that put the Windows build's tables off: the platform's values
// there were 6.1230317691118863e-17 and 1.2246063538223773e-16.
TEST(Trigonometry, NearestDoublesToHalfPiAndPiGiveTheRoundedValues) {
    const double half_pi = 1.5707963267948966, pi = 3.1415926535897931;
    double s, c;
    sin_cos(half_pi, s, c);
    EXPECT_EQ(c, 6.123233995736766e-17);
    EXPECT_EQ(s, 1.0);
    sin_cos(pi, s, c);
    EXPECT_EQ(s, 1.2246467991473532e-16);
    EXPECT_EQ(c, -1.0);
    EXPECT_EQ(unit_phase(-half_pi), std::complex<double>(6.123233995736766e-17, -1.0));
}

TEST(Trigonometry, SignedZeroAndTinyArguments) {
    for (double x : {0.0, -0.0, 1e-300, -1e-300, -std::numeric_limits<double>::denorm_min()}) {
        double s, c;
        sin_cos(x, s, c);
        EXPECT_EQ(s, x);
        EXPECT_EQ(std::signbit(s), std::signbit(x)) << x;
        EXPECT_EQ(c, 1.0);
    }
}

TEST(Trigonometry, NonFiniteGivesNan) {
    const double inf = std::numeric_limits<double>::infinity();
    for (double x : {inf, -inf, std::numeric_limits<double>::quiet_NaN()}) {
        double s = 0.0, c = 0.0;
        sin_cos(x, s, c);
        EXPECT_TRUE(std::isnan(s)) << x;
        EXPECT_TRUE(std::isnan(c)) << x;
        sin_cos(x, 0.0, s, c);
        EXPECT_TRUE(std::isnan(s)) << x;
        EXPECT_TRUE(std::isnan(c)) << x;
        const std::complex<double> p = unit_phase(x);
        EXPECT_TRUE(std::isnan(p.real()) && std::isnan(p.imag())) << x;
    }
}

// Negative arguments take the other quadrants of n mod 4: sine odd and
// cosine even, to the bit.
TEST(Trigonometry, SineIsOddAndCosineEven) {
    std::mt19937_64 random(20240611);
    std::uniform_real_distribution<double> exponent(-30.0,
                                                    std::log2(kernels::trig_reduction_limit));
    for (int i = 0; i < 20000; ++i) {
        const double x = std::exp2(exponent(random));
        double s, c, sn, cn;
        sin_cos(x, s, c);
        sin_cos(-x, sn, cn);
        EXPECT_EQ(sn, -s) << x;
        EXPECT_EQ(cn, c) << x;
        if (HasFailure()) break;
    }
}

// The pair of phases is the two single phases, to the bit, on both sides of
// the reduction limit.
TEST(Trigonometry, PhasePairIsBothSinglePhases) {
    for (double x : {0.0, -0.0, 1e-300, 0.75, -2.5, 1e3, 45.553093477052, -321307.9594422229,
                     kernels::trig_reduction_limit, 2e6, -3.7e9}) {
        std::complex<double> positive, negative;
        kernels::unit_phases(x, positive, negative);
        EXPECT_EQ(positive, unit_phase(x)) << x;
        EXPECT_EQ(negative, unit_phase(-x)) << x;
    }
}

// Past the reduction limit the platform's functions take over: still far
// better than a reduction with an inexact n * pi/2 (up to 1e-9 off at 1e7).
TEST(Trigonometry, BeyondTheLimitStaysAccurate) {
    struct Far {
        double x, sin, cos;
    };
    // mpmath, to 17 digits.
    const Far cases[] = {
        {10000000.0, 0.4205477931907825, -0.90727038618173961},
        {-300000000.5, -0.044885011281187291, 0.99899216001042157},
    };
    for (const Far &f : cases) {
        double s, c;
        sin_cos(f.x, s, c);
        EXPECT_NEAR(s, f.sin, 1e-11) << f.x;
        EXPECT_NEAR(c, f.cos, 1e-11) << f.x;
    }
}

#if !defined(_WIN32)
// glibc's sin and cos are within an ulp on Linux, so ours differ from them by
// at most one ulp. They are also correctly rounded nearly always, and ours
// within 0.75 ulp, so the two differ only where the true value lies near the
// midpoint of two doubles: about 1% of random arguments, where a dropped
// correction term in the reduction or the polynomials makes it 2% to 7%.
double glibc_ulp(double v) {
    const double m = std::fabs(v);
    if (m < std::numeric_limits<double>::min()) return std::numeric_limits<double>::denorm_min();
    return std::ldexp(1.0, std::ilogb(m) - 52);
}

// Returns how many of the two results differ from glibc's.
int compare_with_glibc(double x) {
    double s, c;
    sin_cos(x, s, c);
    const double gs = std::sin(x), gc = std::cos(x);
    EXPECT_LE(std::fabs(s - gs), glibc_ulp(gs)) << "sin(" << x << ")";
    EXPECT_LE(std::fabs(c - gc), glibc_ulp(gc)) << "cos(" << x << ")";
    return (s != gs) + (c != gc);
}

// Uniform over |x| <= 1e6, log-uniform magnitudes for the small arguments,
// and the neighbours of the doubles nearest k pi/2.
TEST(Trigonometry, AgreesWithGlibcWithinAnUlp) {
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> uniform(-1e6, 1e6);
    std::uniform_real_distribution<double> exponent(-40.0, std::log2(1e6));
    std::uniform_int_distribution<int64_t> multiple(-636619, 636619);  // |k pi/2| <= 1e6
    const double half_pi = 1.5707963267948966;
    const double inf = std::numeric_limits<double>::infinity();
    const int samples = 200000;
    int differing = 0;
    for (int i = 0; i < samples && !HasFailure(); ++i) {
        differing += compare_with_glibc(uniform(random));
        const double x = std::exp2(exponent(random));
        differing += compare_with_glibc(i % 2 ? x : -x);
        // fl(k fl(pi/2)) is within a few ulps of the double nearest k pi/2.
        double y = static_cast<double>(multiple(random)) * half_pi;
        for (int step = 0; step < 3; ++step) y = std::nextafter(y, -inf);
        for (int step = 0; step < 7; ++step, y = std::nextafter(y, inf)) compare_with_glibc(y);
    }
    EXPECT_LT(differing, 0.015 * (4.0 * samples));  // of the uniform and log-uniform results
}
#endif

}  // namespace
}  // namespace aceops
