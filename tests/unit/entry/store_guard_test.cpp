// Single precision holds the stored operators: a value beyond its range is
// a wrong result, said once per set-up on standard error, fatal in checked
// mode and silent on request, without changing what is stored.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "ace_test_trees.h"
#include "environment_variables.h"
#include "fmm_records.h"
#include "kernels/single_precision.h"

namespace aceops {
namespace {

using test::HostRecords;
using test::RecordingRuntime;

TEST(SinglePrecisionTest, RoundsAsTheHardwareDoesAndKnowsWhatIsNotFinite) {
    const double half_ulp_above = static_cast<double>(FLT_MAX) + 0x1p103;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double value;
        float stored;
        bool non_finite;
    };
    const Case cases[] = {
        {1.0, 1.0f, false},
        {-0.0, -0.0f, false},
        {1e-50, 0.0f, false},
        {static_cast<double>(FLT_MAX), FLT_MAX, false},
        {std::nextafter(half_ulp_above, 0.0), FLT_MAX, false},  // rounds down
        {half_ulp_above, HUGE_VALF, true},                      // the tie goes to infinity
        {-half_ulp_above, -HUGE_VALF, true},
        {1e300, HUGE_VALF, true},
        {HUGE_VAL, HUGE_VALF, true},
        {nan, std::numeric_limits<float>::quiet_NaN(), true},
    };
    for (const Case &c : cases) {
        const float got = kernels::to_single(c.value);
        EXPECT_TRUE(std::memcmp(&got, &c.stored, sizeof got) == 0 ||
                    (std::isnan(got) && std::isnan(c.stored)))
            << c.value;
        EXPECT_EQ(kernels::stores_non_finite(c.value), c.non_finite) << c.value;
        // Each path of a run (blocks of four, a block of two, the scalar
        // tail) and of a gather (pairs of entries, the tail) stores the same
        // bits and notices the value on its own: the value sits in one path
        // only.
        for (const int64_t at : {5, 8, 9}) {  // 9 values: 4 + 4 + 1; 11: 4 + 4 + 2 + 1
            std::vector<double> run(11, 0.5);
            run[static_cast<std::size_t>(at)] = c.value;
            std::vector<float> out(11);
            EXPECT_EQ(kernels::scale_to_single(run.data(), 1.0, out.data(), 11), c.non_finite)
                << c.value << " at " << at;
            EXPECT_TRUE(std::memcmp(&out[static_cast<std::size_t>(at)], &got, sizeof got) == 0)
                << c.value << " at " << at;
        }
        const std::complex<double> pair[2] = {{0.25, c.value}, {0.5, 0.25}};
        const double weight[1] = {1.0};
        const int32_t in_pairs[3] = {1, 0, 1}, in_tail[3] = {1, 1, 0};
        for (const int32_t *index : {in_pairs, in_tail}) {
            const int64_t at = index == in_pairs ? 1 : 2;
            std::complex<float> gathered[3];
            EXPECT_EQ(kernels::gather_columns_to_single(pair, index, weight, gathered, 3, 1),
                      c.non_finite)
                << c.value << " at " << at;
            const float stored = gathered[at].imag();
            EXPECT_TRUE(std::memcmp(&stored, &got, sizeof got) == 0) << c.value << " at " << at;
            EXPECT_EQ(gathered[at].real(), 0.25f);
        }
    }
}

class StoreGuardTest : public test::RecordingTest {
protected:
    void SetUp() override {
        RecordingTest::SetUp();
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
    void TearDown() override {
        RecordingTest::TearDown();
        test::clear_variable("ACEOPS_CHECK");
    }
};

// One translation (2, 0, 0) at the finest level, in SI units: a finest box
// of 1 cm and k for a tenth of a wavelength.
void si_units(HostRecords &r, int order, double edge = 0.01) {
    test::TreeShape shape;
    shape.finest_level = 3;
    shape.root_level = 1;  // level 3 lists its one pair
    shape.box_edge = edge;
    shape.add_box(3, {0, 0, 0});
    shape.pairs[3].push_back({shape.add_box(3, {2, 0, 0}), 1});
    r.install(shape);
    r.k = 62.8;
    r.set_ace(3, 3, order);
}

int64_t infinities(const HostRecords &r) {
    const ArrayDescriptor3 &op = test::block(r.ace.translations, 3);
    int64_t count = 0;
    for (int64_t m = 1; m <= op.dim[1].extent; ++m)
        for (int64_t i = 1; i <= op.dim[0].extent; ++i) {
            const auto v = test::entry(op, i, m, 1);
            count += std::isinf(v.real()) || std::isinf(v.imag());
        }
    return count;
}

std::vector<unsigned char> bytes_of(const HostRecords &r) {
    const ArrayDescriptor3 &op = test::block(r.ace.translations, 3);
    const auto *p = static_cast<const unsigned char *>(op.base);
    return {p, p + test::byte_size(op)};
}

TEST_F(StoreGuardTest, SaysOnceWhereSinglePrecisionOverflowsAndStoresTheSame) {
    HostRecords said;
    si_units(said, 8);
    ::testing::internal::CaptureStderr();
    test::set_up(said);
    const std::string line = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(infinities(said), 832) << "of 165 x 165 entries";
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
    for (const char *part : {"aceops: ACE_ALGORITHM_1: ", "translations(3)", "level edge 0.01",
                             "orders up to P = 7", "finest box edge is near 1"})
        EXPECT_NE(line.find(part), std::string::npos) << part << " in " << line;

    test::set_variable("ACEOPS_CHECK", "0");
    HostRecords silent;
    si_units(silent, 8);
    ::testing::internal::CaptureStderr();
    test::set_up(silent);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(bytes_of(silent) == bytes_of(said));

    test::clear_variable("ACEOPS_CHECK");
    HostRecords larger;
    si_units(larger, 12);
    ::testing::internal::CaptureStderr();
    test::set_up(larger);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(infinities(larger), 41007) << "of 455 x 455 entries";

    // Lengths in units of the finest box edge: nothing overflows to P = 12.
    HostRecords scaled;
    si_units(scaled, 12, 1.0);
    scaled.k = 62.8 * 0.01;
    ::testing::internal::CaptureStderr();
    test::set_up(scaled);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(infinities(scaled), 0);
}

TEST_F(StoreGuardTest, TheLineNamesTheFirstLevelFilledFinestFirst) {
    // Levels 3 and 4 of the worked tree in SI units both overflow; the
    // translations of several levels are filled together, and the line
    // still names the first level in fill order.
    HostRecords r;
    test::TreeShape shape = test::worked_tree();
    shape.box_edge = 0.005;  // the finest level's: level 3 has edge 0.01
    r.install(shape);
    r.k = 62.8;
    r.set_ace(3, 4, 8);
    ::testing::internal::CaptureStderr();
    test::set_up(r);
    const std::string line = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
    EXPECT_NE(line.find("AceOperators.translations(4)%op("), std::string::npos) << line;
    EXPECT_NE(line.find("level edge 0.005"), std::string::npos) << line;
}

TEST_F(StoreGuardTest, CheckedModeMakesItFatal) {
    test::set_variable("ACEOPS_CHECK", "1");
    HostRecords r;
    r.arena.fill_extents(true);  // a record that passes checked mode's own checks
    si_units(r, 8);
    r.clear_ace_components();  // never set up: no component allocated
    EXPECT_EXIT(test::set_up(r), ::testing::ExitedWithCode(65),
                "aceops: ACE_ALGORITHM_1: AceOperators.translations\\(3\\)");
}

TEST_F(StoreGuardTest, ZeroVectorsAndOverflowingPlaneWavesAreSaidToo) {
    HostRecords zero;
    test::TreeShape shape;
    shape.finest_level = 3;
    shape.root_level = 1;
    shape.add_box(3, {0, 0, 0});
    shape.pairs[3].push_back({shape.add_box(3, {0, 0, 0}), 1});  // one grid position
    zero.install(shape);
    zero.set_ace(3, 3, 1);
    ::testing::internal::CaptureStderr();
    test::set_up(zero);
    std::string line = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(line.find("translations(3)%op(:, :, 1) holds NaN"), std::string::npos) << line;
    EXPECT_NE(line.find("share a grid position"), std::string::npos) << line;
    EXPECT_EQ(line.find("transposed"), std::string::npos) << "its grid is as described: " << line;

    // Grid positions kept as (3, n) and described as (n, 3): two boxes seem
    // to share a position, and the line says why and what mends it.
    HostRecords transposed;
    test::install_transposed_grid(transposed, {3, 5});
    ::testing::internal::CaptureStderr();
    test::set_up(transposed);
    line = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(line,
              "aceops: ACE_ALGORITHM_1: AceOperators.translations(3)%op(:, :, 3) holds NaN: its "
              "translation vector is 0 (the pair's two boxes share a grid position), where G has "
              "no derivatives; list no such pair; TreeGeometry.box_coordinates looks transposed: "
              "its first index 1..5, 4 bytes apart, runs into its next column 12 bytes on, as a "
              "(3, n) matrix described as (n, 3) does: describe it with describe_transposed in "
              "Fortran, or in C swap the byte strides of its two dimensions (with the extents and "
              "lower bounds where those are swapped too)\n");
    test::release(transposed);

    HostRecords waves;
    test::FmmInput input;
    input.k = 1e30;  // (k times the direction)^P
    input.order = 3;
    input.theta = {0.5};
    input.phi = {0.5};
    test::install_fmm(waves, input);
    ::testing::internal::CaptureStderr();
    test::fmm_set_up(waves);
    line = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
    EXPECT_NE(line.find("aceops: FMM_ACE_ALGORITHM_1: FmmOperators.ace_to_wave"), std::string::npos)
        << line;
    test::fmm_release(waves);
}

}  // namespace
}  // namespace aceops
