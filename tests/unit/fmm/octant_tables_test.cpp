// ace_to_wave and wave_to_ace: Taylor terms of a plane wave about each child
// octant's centre, times the phase of the child's offset.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "fmm/wave_monomial_products.h"
#include "fmm_records.h"
#include "kernels/geometry.h"
#include "kernels/layout.h"
#include "kernels/trigonometry.h"
#include "recording_test.h"
#include "worst_error.h"

namespace aceops {
namespace {

using test::ace_to_wave;
using test::FmmInput;
using test::HostRecords;
using test::RecordingRuntime;
using test::wave_to_ace;
using C = std::complex<double>;

const double pi = std::acos(-1.0);

using FmmOctantTablesTest = test::RecordingTest;

FmmInput some_directions(int order, double k) {
    FmmInput input;
    input.k = k;
    input.order = order;
    input.theta = {0.4, 1.3, 2.5};
    input.phi = {0.2, 2.6, 4.1, 5.5};
    return input;
}

int64_t last_direction(const HostRecords &r) { return r.fmm.unit_r.dim[0].extent - 2; }

// Both parts within a relative tolerance of the expected value's parts, so
// that a tiny nonzero part must be there and be right.
void expect_parts(C got, C want, const char *what, int m) {
    EXPECT_NEAR(got.real(), want.real(), 1e-6 * std::abs(want.real())) << what << " " << m;
    EXPECT_NEAR(got.imag(), want.imag(), 1e-6 * std::abs(want.imag())) << what << " " << m;
}

TEST_F(FmmOctantTablesTest, WorkedExampleAtBothPoles) {
    HostRecords r;
    FmmInput input;
    input.k = 2.0;
    input.box_edge = pi;
    input.finest_level = input.fmm_level = 5;  // h = pi / 2, r_7 = (pi/4, pi/4, pi/4)
    input.order = 2;
    input.theta = {1.0};
    input.phi = {0.5};
    test::install_fmm(r, input);
    test::fmm_set_up(r);

    // Phase e^{+-j pi/2} = (c, +-1) with c the double cosine of pi/2; every
    // other factor is exact, so c survives scaled in the "zero" parts.
    const double c = std::cos(pi / 2);
    ASSERT_NE(c, 0.0);
    struct Case {
        int64_t d;
        C ace_to_wave[3], wave_to_ace[3];  // positions 1, 2, 5
    };
    const Case cases[] = {
        // north: j, 2, -4j and -j, -2, 4j
        {-1, {{c, 1}, {2, -2 * c}, {-4 * c, -4}}, {{c, -1}, {-2, -2 * c}, {-4 * c, 4}}},
        {0, {{c, 1}, {2, -2 * c}, {-4 * c, -4}}, {{c, -1}, {-2, -2 * c}, {-4 * c, 4}}},
        // south: -j, 2, 4j and j, -2, -4j
        {2, {{c, -1}, {2, 2 * c}, {-4 * c, 4}}, {{c, 1}, {-2, 2 * c}, {-4 * c, -4}}},
        {3, {{c, -1}, {2, 2 * c}, {-4 * c, 4}}, {{c, 1}, {-2, 2 * c}, {-4 * c, -4}}},
    };
    const int shown[] = {1, 2, 5};
    for (const Case &k : cases) {
        for (int i = 0; i < 3; ++i) {
            expect_parts(ace_to_wave(r.fmm, k.d, shown[i], 7), k.ace_to_wave[i], "ace_to_wave",
                         shown[i]);
            expect_parts(wave_to_ace(r.fmm, shown[i], k.d, 7), k.wave_to_ace[i], "wave_to_ace",
                         shown[i]);
        }
        for (int m : {3, 4, 6, 7, 8, 9, 10}) {  // a power of k_x or k_y, both 0
            EXPECT_EQ(std::abs(ace_to_wave(r.fmm, k.d, m, 7)), 0.0) << k.d << " " << m;
            EXPECT_EQ(std::abs(wave_to_ace(r.fmm, m, k.d, 7)), 0.0) << k.d << " " << m;
        }
    }
}

TEST_F(FmmOctantTablesTest, OrderZeroHoldsThePhasesAlone) {
    HostRecords r;
    FmmInput input = some_directions(0, 3.7);
    input.box_edge = 0.8;
    input.fmm_level = 2;  // h = 0.5 * 0.8 * 2^(4-2)
    test::install_fmm(r, input);
    test::fmm_set_up(r);
    const double h = 1.6;
    ASSERT_EQ(r.fmm.ace_to_wave.dim[1].extent, 1);
    test::WorstError<std::pair<int, int64_t>> outgoing, incoming;  // at (octant, direction)
    for (int o = 0; o < 8; ++o)
        for (int64_t d = -1; d <= last_direction(r); ++d) {
            const auto u = test::frame_vector(r.fmm.unit_r, d);
            const double offset[3] = {((o & 1) - 0.5) * h, ((o >> 1 & 1) - 0.5) * h,
                                      ((o >> 2 & 1) - 0.5) * h};
            long double s = 0;
            for (int a = 0; a < 3; ++a) s += static_cast<long double>(u[a]) * offset[a];
            const long double phase = 3.7L * s;
            const C want(static_cast<double>(std::cos(phase)),
                         static_cast<double>(std::sin(phase)));
            outgoing.add({o, d}, ace_to_wave(r.fmm, d, 1, o), want);
            incoming.add({o, d}, wave_to_ace(r.fmm, 1, d, o), std::conj(want));
        }
    EXPECT_LT(outgoing.error(), 2e-7) << "ace_to_wave (octant, direction): " << outgoing;
    EXPECT_LT(incoming.error(), 2e-7) << "wave_to_ace (octant, direction): " << incoming;
}

TEST_F(FmmOctantTablesTest, DegenerateScales) {
    struct Case {
        const char *name;
        double k;
        int fmm_level;  // above finest_level 4: no child offset
    };
    for (const Case &c : {Case{"k = 0", 0.0, 3}, Case{"h = 0", 2.5, 6}}) {
        RecordingRuntime::reset();
        HostRecords r;
        FmmInput input = some_directions(3, c.k);
        input.fmm_level = c.fmm_level;
        test::install_fmm(r, input);
        test::fmm_set_up(r);
        for (int o = 0; o < 8; ++o)
            for (int64_t d = -1; d <= last_direction(r); ++d) {
                EXPECT_EQ(ace_to_wave(r.fmm, d, 1, o), C(1, 0)) << c.name;
                EXPECT_EQ(wave_to_ace(r.fmm, 1, d, o), C(1, 0)) << c.name;
                for (int m = 2; m <= 20; ++m) {
                    if (c.k == 0) {
                        EXPECT_EQ(std::abs(ace_to_wave(r.fmm, d, m, o)), 0.0) << m;
                        EXPECT_EQ(std::abs(wave_to_ace(r.fmm, m, d, o)), 0.0) << m;
                    } else {  // the eight octants coincide
                        EXPECT_EQ(ace_to_wave(r.fmm, d, m, o), ace_to_wave(r.fmm, d, m, 0)) << m;
                        EXPECT_EQ(wave_to_ace(r.fmm, m, d, o), wave_to_ace(r.fmm, m, d, 0)) << m;
                    }
                }
            }
    }
}

TEST_F(FmmOctantTablesTest, PoleDuplicatesAndOppositeOctants) {
    HostRecords r;
    test::install_fmm(r, some_directions(3, 4.2));
    test::fmm_set_up(r);
    const int64_t n = last_direction(r) - 2;
    for (int o = 0; o < 8; ++o)
        for (int m = 1; m <= 20; ++m) {
            EXPECT_EQ(ace_to_wave(r.fmm, -1, m, o), ace_to_wave(r.fmm, 0, m, o)) << o << " " << m;
            EXPECT_EQ(wave_to_ace(r.fmm, m, -1, o), wave_to_ace(r.fmm, m, 0, o)) << o << " " << m;
            EXPECT_EQ(ace_to_wave(r.fmm, n + 1, m, o), ace_to_wave(r.fmm, n + 2, m, o)) << o;
            EXPECT_EQ(wave_to_ace(r.fmm, m, n + 1, o), wave_to_ace(r.fmm, m, n + 2, o)) << o;
        }
    // r_{7-o} = -r_o: conjugate phases, so each table of octant o is the
    // other table of octant 7 - o.
    test::WorstError<std::pair<int, int64_t>> phases;             // at (octant, direction)
    test::WorstError<std::tuple<int, int64_t, int>> other_table;  // and position
    for (int o = 0; o < 8; ++o)
        for (int64_t d = -1; d <= n + 2; ++d) {
            const C a = ace_to_wave(r.fmm, d, 1, o), b = ace_to_wave(r.fmm, d, 1, 7 - o);
            phases.add({o, d}, a, std::conj(b));
            for (int m = 1; m <= 20; ++m) {
                const C x = ace_to_wave(r.fmm, d, m, o), y = wave_to_ace(r.fmm, m, d, 7 - o);
                other_table.add({o, d, m}, y, x, std::abs(x));
            }
        }
    EXPECT_LT(phases.error(), 1e-7) << "(octant, direction): " << phases;
    EXPECT_LE(other_table.error(), 1e-7) << "(octant, direction, position): " << other_table;
}

// The bits of a stored entry.
std::array<uint32_t, 2> bits(std::complex<float> v) {
    std::array<uint32_t, 2> b;
    std::memcpy(b.data(), &v, sizeof v);
    return b;
}

// Every stored entry of both tables is, bit for bit, the single rounding of
// what the order-block kernel gives for its direction, octant and phase,
// however the fill shares work between the tables. Three kinds of phase and
// power: ordinary ones; phases beyond the trigonometric reduction limit,
// where e^{-jks} is computed afresh rather than conjugated; and powers that
// overflow beside a zero component (at the poles), whose NaN carries the
// sign the products give it. (Beyond the limit the platform's sine and
// cosine serve; where they are odd and even, as glibc's, e^{-jks} is the
// conjugate there too.) Nine regular directions: an odd run of 13.
TEST_F(FmmOctantTablesTest, EntriesAreTheBlockKernelsValuesRoundedOnce) {
    struct Case {
        const char *name;
        double k;
        int fmm_level;  // above finest_level 4: no child offset, every phase 1
        int order;
    };
    const Case cases[] = {
        {"ordinary", 2.0, 4, 5},
        {"phases beyond the reduction limit", 200.0, 4, 3},
        {"NaN at the poles", 1e50, 6, 8},
    };
    for (const Case &c : cases) {
        RecordingRuntime::reset();
        HostRecords r;
        FmmInput input;
        input.k = c.k;
        input.order = c.order;
        input.fmm_level = c.fmm_level;
        input.theta = {0.4, 1.3, 2.5};
        input.phi = {0.2, 2.6, 4.1};
        test::install_fmm(r, input);
        ::testing::internal::CaptureStderr();
        test::fmm_set_up(r);
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(said.empty(), c.k < 1e3) << c.name << ": " << said;
        const double h = kernels::child_edge(1.0, 4, c.fmm_level);
        const int terms = static_cast<int>(kernels::term_count(c.order));
        int mismatches = 0, nan_entries = 0;
        for (int o = 0; o < 8; ++o)
            for (int64_t d = -1; d <= last_direction(r); ++d) {
                const auto u = test::frame_vector(r.fmm.unit_r, d);
                const double kx = u[0], ky = u[1], kz = u[2];
                std::vector<double> x(c.order + 1), y(c.order + 1), z(c.order + 1);
                x[0] = y[0] = z[0] = 1;
                for (int n = 1; n <= c.order; ++n) {
                    x[n] = x[n - 1] * (c.k * kx);
                    y[n] = y[n - 1] * (c.k * ky);
                    z[n] = z[n - 1] * (c.k * kz);
                }
                const auto offset = kernels::child_offset(o, h);
                C out_phase, in_phase;
                kernels::unit_phases(c.k * ((kx * offset[0] + ky * offset[1]) + kz * offset[2]),
                                     out_phase, in_phase);
                std::vector<C> outgoing(terms), incoming(terms);
                for (int n = 0; n <= c.order; ++n) {
                    const int first = static_cast<int>(kernels::term_count(n - 1));
                    fmm::wave_monomial_products(x.data(), y.data(), z.data(), n,
                                                outgoing.data() + first, 0, out_phase);
                    fmm::wave_monomial_products(x.data(), y.data(), z.data(), n,
                                                incoming.data() + first, 0, in_phase);
                }
                for (int m = 1; m <= terms; ++m) {
                    const C want_out = outgoing[m - 1], want_in = incoming[m - 1];
                    const auto stored_out =
                        test::at<std::complex<float>>(r.fmm.ace_to_wave, d, m, o);
                    const auto stored_in =
                        test::at<std::complex<float>>(r.fmm.wave_to_ace, m, d, o);
                    nan_entries += std::isnan(stored_in.real()) || std::isnan(stored_in.imag());
                    if (bits(stored_out) != bits({static_cast<float>(want_out.real()),
                                                  static_cast<float>(want_out.imag())}) ||
                        bits(stored_in) != bits({static_cast<float>(want_in.real()),
                                                 static_cast<float>(want_in.imag())}))
                        if (mismatches++ < 5)
                            ADD_FAILURE() << c.name << ": octant " << o << ", direction " << d
                                          << ", position " << m;
                }
            }
        EXPECT_EQ(mismatches, 0) << c.name;
        if (c.k > 1e3) {
            EXPECT_GT(nan_entries, 0) << "the case must store NaN";
        }
    }
}

// sum over alpha of table(alpha) z^alpha / alpha! for the multi-indices of
// orders 0..order, z = rho or -rho.
template <class Entry>
C taylor_sum(int order, const double (&z)[3], Entry entry) {
    const int terms = kernels::term_count(order);
    std::vector<int32_t> exponents(static_cast<std::size_t>(3 * terms));
    kernels::fill_exponent_table(order, exponents.data());
    C sum = 0;
    for (int m = 1; m <= terms; ++m) {
        double weight = 1;
        for (int a = 0; a < 3; ++a) {
            const int e = exponents[static_cast<std::size_t>(m - 1 + a * terms)];
            weight *= std::pow(z[a], e) / kernels::factorial(e);
        }
        sum += entry(m) * weight;
    }
    return sum;
}

TEST_F(FmmOctantTablesTest, TablesAreTruncatedPlaneWavesAboutTheChild) {
    const double k = 2.0, h = 0.5;  // fmm_level = finest_level, box_edge 1
    std::mt19937 random(12345);
    std::uniform_real_distribution<double> small(-0.15, 0.15);
    for (int order = 0; order <= 8; ++order) {
        RecordingRuntime::reset();
        HostRecords r;
        FmmInput input = some_directions(order, k);
        input.fmm_level = input.finest_level;
        test::install_fmm(r, input);
        test::fmm_set_up(r);
        // Against the remainder bound, and alone; at (table, trial, octant, direction).
        using Where = std::tuple<std::string, int, int, int64_t>;
        test::WorstError<Where> to_bound, worst;
        for (int trial = 0; trial < 6; ++trial) {
            const double rho[3] = {small(random), small(random), small(random)};
            const double minus_rho[3] = {-rho[0], -rho[1], -rho[2]};
            for (int o = 0; o < 8; ++o)
                for (int64_t d = -1; d <= last_direction(r); ++d) {
                    const auto u = test::frame_vector(r.fmm.unit_r, d);
                    const double offset[3] = {((o & 1) - 0.5) * h, ((o >> 1 & 1) - 0.5) * h,
                                              ((o >> 2 & 1) - 0.5) * h};
                    double along = 0, along_rho = 0;
                    for (int a = 0; a < 3; ++a) {
                        along += u[a] * (offset[a] + rho[a]);
                        along_rho += u[a] * rho[a];
                    }
                    // Taylor remainder of exp at |k khat.rho|, plus single rounding.
                    const double x = std::abs(k * along_rho);
                    const double bound =
                        std::pow(x, order + 1) / kernels::factorial(order + 1) * std::exp(x) + 5e-7;
                    const Where in{"wave_to_ace", trial, o, d}, out{"ace_to_wave", trial, o, d};
                    const C incoming =
                        taylor_sum(order, rho, [&](int m) { return wave_to_ace(r.fmm, m, d, o); });
                    const C incoming_wave = std::exp(C(0, -k * along));
                    to_bound.add(in, incoming, incoming_wave, bound);
                    worst.add(in, incoming, incoming_wave);
                    const C outgoing = taylor_sum(
                        order, minus_rho, [&](int m) { return ace_to_wave(r.fmm, d, m, o); });
                    const C outgoing_wave = std::exp(C(0, k * along));
                    to_bound.add(out, outgoing, outgoing_wave, bound);
                    worst.add(out, outgoing, outgoing_wave);
                }
        }
        EXPECT_LE(to_bound.error(), 1.0) << "order " << order << ", error / bound: " << to_bound;
        if (order == 8) {
            EXPECT_LT(worst.error(), 1e-6) << worst;
        }
        if (order == 1) {
            EXPECT_GT(worst.error(), 1e-3) << "the test must see truncation";
        }
    }
}

}  // namespace
}  // namespace aceops
