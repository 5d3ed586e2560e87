// Plane-wave directions and their frames, as FMM_ACE_ALGORITHM_1 stores them.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

#include "fmm_records.h"
#include "recording_test.h"

namespace aceops {
namespace {

using test::FmmInput;
using test::frame_vector;
using test::HostRecords;
using test::RecordingRuntime;
using V = std::array<float, 3>;

// Checks the frames that set-up stores for each direction: unit_r, unit_theta and unit_phi are the
// rows of a 3 by 3 matrix, and unit_x, unit_y and unit_z are its columns. Directions run from -1
// to N + 2, with two fixed north frames at -1 and 0, the node directions at 1 to N, and two fixed
// south frames after them. Each test installs an input, runs set-up and reads the tables back,
// through frames_at where a whole frame is needed. Fixed frames are compared exactly, general
// directions within a float tolerance.
const double pi = std::acos(-1.0);

using FmmFramesTest = test::RecordingTest;

// Filled by position in frames_at and in the pole constants. The members share one type, so
// reordering them would still compile but mix up the vectors.
struct Frames {
    V r, theta, phi, x, y, z;
};

Frames frames_at(const FmmOperators &ops, int64_t d) {
    return {frame_vector(ops.unit_r, d),   frame_vector(ops.unit_theta, d),
            frame_vector(ops.unit_phi, d), frame_vector(ops.unit_x, d),
            frame_vector(ops.unit_y, d),   frame_vector(ops.unit_z, d)};
}

// Exact float comparison, in which -0 equals 0; d only labels the messages.
void expect_frames(const Frames &got, const Frames &want, int64_t d) {
    EXPECT_EQ(got.r, want.r) << "unit_r at " << d;
    EXPECT_EQ(got.theta, want.theta) << "unit_theta at " << d;
    EXPECT_EQ(got.phi, want.phi) << "unit_phi at " << d;
    EXPECT_EQ(got.x, want.x) << "unit_x at " << d;
    EXPECT_EQ(got.y, want.y) << "unit_y at " << d;
    EXPECT_EQ(got.z, want.z) << "unit_z at " << d;
}

// The fixed frames of the two poles, each twice.
const Frames north_1{{0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}};
// The second frame of a pole is the one at azimuth pi/2: unit_theta turns from x to y and unit_phi
// from y to -x. The entries are whole numbers, without the 6e-17 that a computed cos(pi/2) would
// leave.
const Frames north_2{{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}, {0, 0, -1}, {0, 1, 0}, {1, 0, 0}};
const Frames south_1{{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {-1, 0, 0}};
const Frames south_2{{0, 0, -1}, {0, -1, 0}, {-1, 0, 0}, {0, 0, -1}, {0, -1, 0}, {-1, 0, 0}};

// n is the number of regular directions, so a wrong N shows up as a misplaced south pair.
void expect_poles(const FmmOperators &ops, int64_t n) {
    expect_frames(frames_at(ops, -1), north_1, -1);
    expect_frames(frames_at(ops, 0), north_2, 0);
    expect_frames(frames_at(ops, n + 1), south_1, n + 1);
    expect_frames(frames_at(ops, n + 2), south_2, n + 2);
}

TEST_F(FmmFramesTest, EquatorNodeKeepsTheRoundedCosine) {
    HostRecords r;
    FmmInput input;
    input.theta = {pi / 2};
    input.phi = {0.0};
    test::install_fmm(r, input);
    test::fmm_set_up(r);

    // The double nearest pi/2 has a cosine of about 6.1e-17, which float can hold. It must reach
    // unit_r, unit_theta, unit_x and unit_z as it is, not flushed to zero.
    const float c = static_cast<float>(std::cos(pi / 2));
    ASSERT_NE(c, 0.0f);
    EXPECT_NEAR(c, 6.1e-17f, 0.1e-17f);
    const Frames got = frames_at(r.fmm, 1);
    EXPECT_EQ(got.r, (V{1, 0, c}));
    EXPECT_EQ(got.theta, (V{c, 0, -1}));
    EXPECT_EQ(got.phi, (V{0, 1, 0}));
    EXPECT_EQ(got.x, (V{1, c, 0}));
    EXPECT_EQ(got.y, (V{0, 0, 1}));
    EXPECT_EQ(got.z, (V{c, -1, 0}));
    expect_poles(r.fmm, 1);  // south pole at 2 and 3
}

// A node may coincide with a pole. It still takes its own direction, here 1, while the fixed pair
// stays at -1 and 0 and the south pair follows at 5 and 6.
TEST_F(FmmFramesTest, NodeAtZeroZeroEqualsTheFirstNorthFrame) {
    HostRecords r;
    FmmInput input;
    input.theta = {0.0, 1.0};
    input.phi = {0.0, 2.0};
    test::install_fmm(r, input);
    test::fmm_set_up(r);
    expect_frames(frames_at(r.fmm, 1), north_1, 1);
    expect_poles(r.fmm, 4);
}

// With N = 0 the extent is 4 and the south pair directly follows the north one, at 1 and 2. Three
// polar nodes without an azimuth must give the same result as none.
TEST_F(FmmFramesTest, WithoutAzimuthNodesOnlyThePolesAreStored) {
    for (int theta_count : {0, 3}) {
        RecordingRuntime::reset();
        HostRecords r;
        FmmInput input;
        input.theta = {0.4, 1.1, 2.0};
        input.theta_count = theta_count;
        input.phi_count = 0;
        input.direction_count = 0;
        test::install_fmm(r, input);
        test::fmm_set_up(r);
        EXPECT_EQ(r.fmm.unit_r.dim[0].extent, 4);
        EXPECT_EQ(r.fmm.ace_to_wave.dim[0].extent, 4);
        expect_poles(r.fmm, 0);
    }
}

TEST_F(FmmFramesTest, RegularDirectionsRunPolarSlowest) {
    HostRecords r;
    FmmInput input;
    input.theta = {0.3, 1.2, 2.9};
    input.phi = {0.1, 2.2, 4.0, 5.9};
    test::install_fmm(r, input);
    test::fmm_set_up(r);
    expect_poles(r.fmm, 12);

    // Reference in long double: each stored value is the rounded product.
    for (std::size_t i = 0; i < input.theta.size(); ++i)
        for (std::size_t j = 0; j < input.phi.size(); ++j) {
            // The azimuth runs fastest and directions count from 1: polar index 1 and azimuth
            // index 2 give 1 * 4 + 2 + 1 = 7.
            const int64_t d = static_cast<int64_t>(i * input.phi.size() + j + 1);
            const long double t = input.theta[i], p = input.phi[j];
            const long double want[3] = {std::sin(t) * std::cos(p), std::sin(t) * std::sin(p),
                                         std::cos(t)};
            const V got = frame_vector(r.fmm.unit_r, d);
            // Floats just below 1 are 2^-24, about 5.96e-8, apart, so 6e-8 allows about one step
            // where a single rounding needs half of one.
            for (int a = 0; a < 3; ++a)
                EXPECT_NEAR(got[static_cast<std::size_t>(a)], static_cast<double>(want[a]), 6e-8)
                    << d << " " << a;
        }
}

TEST_F(FmmFramesTest, EveryFrameIsARotationAndColumnsTransposeRows) {
    HostRecords r;
    FmmInput input;
    input.theta = {0.05, 0.7, 1.5707963, 2.4, 3.1};
    input.phi = {0.0, 0.9, 1.9, 3.14159, 4.4, 6.2};
    test::install_fmm(r, input);
    test::fmm_set_up(r);

    const float eps = std::numeric_limits<float>::epsilon();
    // Five polar by six azimuth nodes give N = 30, so -1 to 32 takes in the poles too.
    for (int64_t d = -1; d <= 32; ++d) {
        const Frames f = frames_at(r.fmm, d);
        const V rows[3] = {f.r, f.theta, f.phi};
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) {
                double dot = 0;
                for (int c = 0; c < 3; ++c) dot += double(rows[a][c]) * rows[b][c];
                // The products are summed in double, so the tolerance only has to cover the float
                // rounding of the stored components.
                EXPECT_NEAR(dot, a == b ? 1.0 : 0.0, 2 * eps) << d << " " << a << b;
            }
        const V columns[3] = {f.x, f.y, f.z};
        // Exact, unlike the dot products: rows and columns must hold the same floats, not values
        // computed and rounded separately.
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) EXPECT_EQ(columns[a][b], rows[b][a]) << d << " " << a << b;
        // unit_phi is horizontal at each direction, poles included; unit_z[2] is the same matrix
        // element seen from the column side.
        EXPECT_EQ(f.phi[2], 0.0f) << d;
        EXPECT_EQ(f.z[2], 0.0f) << d;
    }
}

}  // namespace
}  // namespace aceops
