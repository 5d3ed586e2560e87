// Inputs that break the host's promises (N = theta_count * phi_count,
// P >= 0, term_count = T(P)): every write stays inside the arrays set-up
// allocates, and the result is still well defined. Sizes are chosen so that
// the blocks at risk are whole multiples of the run time's 64-byte rounding,
// which lets the address sanitizer see any overrun.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cmath>
#include <complex>
#include <functional>
#include <vector>

#include "fmm_records.h"
#include "recording_test.h"

namespace aceops {
namespace {

using test::ace_to_wave;
using test::FmmInput;
using test::frame_vector;
using test::HostRecords;
using test::Op;
using test::RecordingRuntime;
using test::wave_to_ace;
using C = std::complex<double>;
using V = std::array<float, 3>;

using FmmBadInputsTest = test::RecordingTest;

// Feeds set-up direction, node and term counts that contradict one another, then compares extents,
// directions and table entries with values worked out here or taken from a consistent input. Each
// test walks a list of cases: a case edits a fresh input and passes it to run, which installs it,
// calls set-up, hands the record to the test's check and releases it. Entries needed after a
// release are copied into Tables, because both run and reference_tables reset the recording
// runtime and release what they set up.
const V north{0, 0, 1}, south{0, 0, -1}, zero{0, 0, 0};

// Sets nodes, order and flags but no counts; a case assigns the counts that are to be wrong.
FmmInput base_input() {
    FmmInput input;
    input.k = 1.3;
    input.theta = {0.3, 1.1, 1.9, 2.7};
    input.phi = {0.2, 2.3, 4.4};  // N = 12, E = 16
    input.order = 2;
    input.flags.assign(8, {1, 1, 1, 1});
    return input;
}

// Multiplies in double and rounds each component once to float, because the checks compare unit_r
// for exact equality. Multiplying factors already rounded to float could differ in the last bit.
V radial(double t, double p) {
    return {static_cast<float>(std::sin(t) * std::cos(p)),
            static_cast<float>(std::sin(t) * std::sin(p)), static_cast<float>(std::cos(t))};
}

// Table entries of a set-up, (d, m, o) with m fastest, then d, then o.
struct Tables {
    int64_t last_direction = 0, terms = 0;
    // Both lists share the layout of index, although wave_to_ace takes m before d.
    std::vector<C> out, in;
    C ace_to_wave(int64_t d, int64_t m, int o) const { return out[index(d, m, o)]; }
    C wave_to_ace(int64_t m, int64_t d, int o) const { return in[index(d, m, o)]; }
    // Directions start at -1, so one octant has last_direction + 2 of them. With 16 directions and
    // 10 terms, (d, m, o) = (1, 2, 3) is at 1 + 10 * (2 + 16 * 3) = 501.
    std::size_t index(int64_t d, int64_t m, int o) const {
        return static_cast<std::size_t>((m - 1) + terms * ((d + 1) + (last_direction + 2) * o));
    }
};

// Copies both tables so that they outlive fmm_release; the push order must stay the one index
// assumes. An extent of 16 gives a last direction of 14. An extent of 0 gives -2, and nothing is
// copied.
Tables tables_of(const HostRecords &r) {
    Tables t;
    t.last_direction = r.fmm.ace_to_wave.dim[0].extent - 2;
    t.terms = r.fmm.ace_to_wave.dim[1].extent;
    for (int o = 0; o < 8; ++o)
        for (int64_t d = -1; d <= t.last_direction; ++d)
            for (int64_t m = 1; m <= t.terms; ++m) {
                t.out.push_back(ace_to_wave(r.fmm, d, m, o));
                t.in.push_back(wave_to_ace(r.fmm, m, d, o));
            }
    return t;
}

// Runs a whole set-up and release with the counts cleared, so that only the node lists and the
// order describe the problem. The input is a copy, and the caller's stays unchanged.
Tables reference_tables(FmmInput input, int order) {
    RecordingRuntime::reset();
    HostRecords r;
    input.order = order;
    input.term_count.reset();
    input.direction_count.reset();
    input.theta_count.reset();
    input.phi_count.reset();
    test::install_fmm(r, input);
    test::fmm_set_up(r);
    Tables t = tables_of(r);
    test::fmm_release(r);
    return t;
}

// Set-up and release; the check sees the record between the two.
void run(const FmmInput &input, const std::function<void(const HostRecords &)> &check) {
    RecordingRuntime::reset();
    HostRecords r;
    test::install_fmm(r, input);
    test::fmm_set_up(r);
    // A failed ASSERT inside check returns from check alone, so the release and the count of live
    // blocks still run.
    check(r);
    test::fmm_release(r);
    EXPECT_EQ(RecordingRuntime::live_blocks(), 0u);
}

// N alone sizes the arrays, and regular directions take nodes, azimuth fastest, until N or the
// nodes run out. Sixteen nodes against N = 12 leave the last polar node unused; six nodes leave
// directions 7 to 12 zero.
TEST_F(FmmBadInputsTest, NodeCountsThatMissTheDirectionCount) {
    struct Case {
        const char *name;
        std::vector<double> theta, phi;
        int theta_count, phi_count, n;
        int regular;  // directions 1..regular come from nodes, the rest up to N are zero
    };
    const std::vector<double> four = {0.3, 1.1, 1.9, 2.7},
                              twelve = {0.1, 0.6, 1.1, 1.6, 2.1, 2.6, 3.1, 3.6, 4.1, 4.6, 5.1, 5.6};
    // INT_MAX * INT_MAX does not fit int32, yet the 12 directions wanted are just the 12 azimuths
    // at the single polar node 0.7. A negative count gives no node directions, even though the
    // lists hold four values.
    const Case cases[] = {
        {"more nodes than N", four, four, 4, 4, 12, 12},
        {"fewer nodes than N", {0.3, 1.1}, {0.2, 2.3, 4.4}, 2, 3, 12, 6},
        {"node counts overflow int32", {0.7}, twelve, INT_MAX, INT_MAX, 12, 12},
        {"negative polar count", four, four, -5, 4, 12, 0},
        {"negative azimuth count", four, four, 4, -4, 12, 0},
    };
    for (const Case &c : cases) {
        FmmInput input = base_input();
        input.theta = c.theta;
        input.phi = c.phi;
        input.theta_count = c.theta_count;
        input.phi_count = c.phi_count;
        input.direction_count = c.n;
        run(input, [&](const HostRecords &r) {
            ASSERT_EQ(r.fmm.unit_r.dim[0].extent, c.n + 4) << c.name;
            // Length of a polar row, taken from the list because phi_count may be INT_MAX or
            // negative. With 4 azimuths, d = 7 has polar index 6 / 4 = 1 and azimuth index 6 % 4 =
            // 2.
            const std::size_t columns = c.phi.size() < 12 ? c.phi.size() : 12;
            for (int d = 1; d <= c.n; ++d) {
                const V want = d <= c.regular
                                   ? radial(c.theta[static_cast<std::size_t>(d - 1) / columns],
                                            c.phi[static_cast<std::size_t>(d - 1) % columns])
                                   : zero;
                EXPECT_EQ(frame_vector(r.fmm.unit_r, d), want) << c.name << " " << d;
                if (d > c.regular) {
                    // A zero direction: no phase, no higher terms.
                    EXPECT_EQ(ace_to_wave(r.fmm, d, 1, 3), C(1, 0)) << c.name;
                    EXPECT_EQ(std::abs(wave_to_ace(r.fmm, 2, d, 3)), 0.0) << c.name;
                }
            }
            EXPECT_EQ(frame_vector(r.fmm.unit_r, -1), north) << c.name;
            // The south pair follows N, not the last node direction: with 6 nodes and N = 12 it is
            // still at 13 and 14.
            EXPECT_EQ(frame_vector(r.fmm.unit_r, c.n + 1), south) << c.name;
            EXPECT_EQ(frame_vector(r.fmm.unit_r, c.n + 2), south) << c.name;
        });
    }
}

// The extent is N + 4, or 0 where that is negative. North belongs at -1 and 0, south at N + 1 and
// N + 2, as far as those lie inside the array. For N = -1 south lands on 0 and 1 and replaces the
// second north; for N = -3 it would be at -2 and -1, and only -1 exists.
TEST_F(FmmBadInputsTest, NegativeDirectionCounts) {
    struct Case {
        int n;
        int64_t extent;
        std::vector<V> radial;  // unit_r at -1, 0, ...: later poles win
    };
    const Case cases[] = {
        {-1, 3, {north, south, south}},
        {-2, 2, {south, south}},
        {-3, 1, {south}},
        {-4, 0, {}},
        {INT_MIN, 0, {}},
    };
    for (const Case &c : cases) {
        FmmInput input = base_input();
        input.direction_count = c.n;
        run(input, [&](const HostRecords &r) {
            for (const ArrayDescriptor2 *t : {&r.fmm.unit_r, &r.fmm.unit_z})
                EXPECT_EQ(t->dim[0].extent, c.extent) << c.n;
            // The direction is the first index of ace_to_wave but the second of wave_to_ace.
            EXPECT_EQ(r.fmm.ace_to_wave.dim[0].extent, c.extent) << c.n;
            EXPECT_EQ(r.fmm.wave_to_ace.dim[1].extent, c.extent) << c.n;
            EXPECT_EQ(test::at<BoxWaves>(r.fmm.waves_4, 7).part3.dim[0].extent, c.extent);
            for (std::size_t i = 0; i < c.radial.size(); ++i)
                EXPECT_EQ(frame_vector(r.fmm.unit_r, static_cast<int64_t>(i) - 1), c.radial[i])
                    << c.n << " " << i;
        });
    }
}

TEST_F(FmmBadInputsTest, OrdersAndTermCountsThatDisagree) {
    struct Case {
        const char *name;
        int order, term_count;
        int64_t terms;                  // M, the tables' position extent
        int reference_order;            // entries 1..T(reference_order) match that order's tables
        std::vector<uint64_t> scratch;  // bytes of the seven work tables
    };
    // T(1) = 4, T(2) = 10 and T(3) = 20. The work tables follow the lower of P and the first order
    // whose T reaches term_count: 8 terms need order 2, hence 3 * 4, 3 * 8 and 10 * 16 bytes,
    // while 4 terms under a huge P need only order 1.
    const Case cases[] = {
        {"term_count below T(P)", 3, 8, 8, 3, {12, 12, 24, 24, 24, 160, 160}},
        {"term_count above T(P)", 1, 12, 12, 1, {8, 8, 16, 16, 16, 64, 64}},
        {"huge P", INT_MAX, 4, 4, 1, {8, 8, 16, 16, 16, 64, 64}},
        {"P < 0 with terms", -3, 4, 4, -1, {0, 0, 0, 0, 0, 0, 0}},
        {"P < 0, no terms", -1, 0, 0, -1, {0, 0, 0, 0, 0, 0, 0}},
        {"negative term_count", 2, -7, 0, -1, {0, 0, 0, 0, 0, 0, 0}},
    };
    const FmmInput input0 = base_input();
    const Tables order_1 = reference_tables(input0, 1), order_3 = reference_tables(input0, 3);
    for (const Case &c : cases) {
        FmmInput input = input0;
        input.order = c.order;
        input.term_count = c.term_count;
        const Tables *reference = c.reference_order == 1 ? &order_1 : &order_3;
        // A reference order of -1 means that no entry matches, so the order_3 pointer chosen above
        // is not read in those cases.
        const int64_t matched = c.reference_order < 0 ? 0 : reference->terms;
        run(input, [&](const HostRecords &r) {
            // 6 + 7 + 2 + 4 + 96 = 115 in each case, since a table of zero bytes still counts as
            // an allocation.
            EXPECT_EQ(RecordingRuntime::allocation_sizes().size(),
                      6 + c.scratch.size() + 2 + 4 + 8 * 4 * 3);
            std::vector<uint64_t> scratch;
            for (const auto &call : RecordingRuntime::calls_of(Op::allocate_local))
                scratch.push_back(call.size);
            EXPECT_EQ(scratch, c.scratch) << c.name;
            // Has to stop on a mismatch: the loops below run to c.terms, but Tables is sized by
            // the stored extent.
            ASSERT_EQ(r.fmm.ace_to_wave.dim[1].extent, c.terms) << c.name;
            ASSERT_EQ(r.fmm.wave_to_ace.dim[0].extent, c.terms) << c.name;
            const Tables t = tables_of(r);
            for (int o = 0; o < 8; ++o)
                for (int64_t d = -1; d <= t.last_direction; ++d)
                    for (int64_t m = 1; m <= c.terms; ++m) {
                        // Lower orders come first, so 8 terms match entries 1 to 8 of order 3's
                        // 20. Past T(P), at 5 to 12 for P = 1, entries are exactly zero.
                        const bool known = m <= matched;
                        EXPECT_EQ(t.ace_to_wave(d, m, o),
                                  known ? reference->ace_to_wave(d, m, o) : C(0, 0))
                            << c.name << " " << d << " " << m << " " << o;
                        EXPECT_EQ(t.wave_to_ace(m, d, o),
                                  known ? reference->wave_to_ace(m, d, o) : C(0, 0))
                            << c.name << " " << d << " " << m << " " << o;
                    }
        });
    }
}

}  // namespace
}  // namespace aceops
