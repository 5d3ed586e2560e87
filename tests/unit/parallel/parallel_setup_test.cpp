// A set-up fills its operators on several threads: the stored bytes and the
// run-time calls must be the same for any number of them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ace_test_trees.h"
#include "environment_variables.h"
#include "fmm_records.h"

namespace aceops {
namespace {

using test::HostRecords;
using test::Op;
using test::RecordingRuntime;

// Runs the same ACE or FMM set-up with one, two and seven threads and compares what each run left
// behind. ACEOPS_NUM_THREADS carries the thread count, the recording run time logs the calls, and
// an Observed holds copies of both, so runs can be compared after their blocks are released. The
// one-thread run is the reference. The log outlives a run, so each run resets it first.
class ParallelSetUpTest : public test::RecordingTest {
protected:
    void TearDown() override {
        RecordingTest::TearDown();
        test::clear_variable("ACEOPS_NUM_THREADS");
    }
};

// Copies the raw memory behind a descriptor, so it must run before the block is released. Blocks
// are joined without separators, so two results compare only if appended in the same order.
template <class D>
void append(std::vector<unsigned char> &bytes, const D &d) {
    const auto *p = static_cast<const unsigned char *>(d.base);
    bytes.insert(bytes.end(), p, p + test::byte_size(d));
}

// Everything observable of one set-up: every stored byte, and every call
// into the run time with its size and flags.
struct Observed {
    std::vector<unsigned char> bytes;
    std::vector<std::string> calls;
};

// Keeps the order of the log, so a reordered call counts as a difference just as a changed size
// does.
void record_calls(Observed &o) {
    for (const auto &c : RecordingRuntime::calls())
        o.calls.push_back(std::to_string(static_cast<int>(c.op)) + " " + std::to_string(c.size) +
                          " " + std::to_string(c.flags) + " " + c.first);
}

Observed ace_set_up(int threads, int first, int last, const char *method) {
    RecordingRuntime::reset();
    test::set_variable("ACEOPS_NUM_THREADS", std::to_string(threads).c_str());
    test::TreeShape shape = test::worked_tree();
    HostRecords r;
    r.install(shape);
    r.k = 1.3;
    r.set_method(method);
    r.set_ace(first, last, 6);  // offset levels of 316 translations of 84 x 84 terms
    test::set_up(r);
    Observed o;
    for (int l = first; l <= last; ++l) append(o.bytes, test::block(r.ace.translations, l));
    // Shifts are read for levels first to last - 1, one fewer than the translations: for levels
    // 2..4 that is 2 and 3.
    for (const ArrayDescriptor1 *shifts : {&r.ace.upward_shifts, &r.ace.downward_shifts})
        for (int l = first; l < last; ++l) append(o.bytes, test::block(*shifts, l));
    for (const ArrayDescriptor1 *flags : {&r.ace.has_outgoing_a, &r.ace.has_outgoing_b,
                                          &r.ace.has_incoming_a, &r.ace.has_incoming_b})
        append(o.bytes, *flags);
    // Taken before the release, whose own calls are therefore not compared.
    record_calls(o);
    test::release(r);
    EXPECT_EQ(RecordingRuntime::live_blocks(), 0u);
    return o;
}

TEST_F(ParallelSetUpTest, AceOperatorsAreTheSameBytesForAnyThreadCount) {
    // Levels 2..4 with level 2 listing pairs (root level 0), and levels 3..4
    // with level 3 listing pairs by the method keyword: offset and pair-list
    // levels and both families of shifts.
    struct Case {
        int first, last;
        const char *method;
    };
    // Both keywords are blank-padded to ten characters, the width tools/bench.cpp passes too.
    for (const Case &c : {Case{2, 4, "          "}, Case{3, 4, "TRELK     "}}) {
        const Observed serial = ace_set_up(1, c.first, c.last, c.method);
        // The rule tested in tests/unit/parallel/worker_team_test.cpp grants one thread plus one
        // per full mebibyte of output: 14 MiB would give 15, so seven are not cut back.
        ASSERT_GT(serial.bytes.size(), 14u << 20) << "large enough for seven threads";
        for (int threads : {2, 7}) {
            const Observed parallel = ace_set_up(threads, c.first, c.last, c.method);
            EXPECT_TRUE(parallel.bytes == serial.bytes) << threads << " threads, " << c.method;
            EXPECT_EQ(parallel.calls, serial.calls) << threads << " threads, " << c.method;
        }
    }
}

Observed fmm_set_up(int threads) {
    RecordingRuntime::reset();
    test::set_variable("ACEOPS_NUM_THREADS", std::to_string(threads).c_str());
    HostRecords r;
    test::FmmInput input;
    input.k = 2.1;
    input.order = 6;
    for (int i = 0; i < 40; ++i) {
        // Midpoints run from 0.03875 to 3.06125, strictly between 0 and pi, so no direction falls
        // on a pole.
        input.theta.push_back(3.1 * (i + 0.5) / 40);
        input.phi.push_back(6.2 * i / 40);
    }
    input.flags = {{1, 0, 1, 0}, {0, 1, 0, 1}};
    test::install_fmm(r, input);
    test::fmm_set_up(r);
    Observed o;
    append(o.bytes, r.fmm.ace_to_wave);
    append(o.bytes, r.fmm.wave_to_ace);
    for (const ArrayDescriptor2 *f : {&r.fmm.unit_r, &r.fmm.unit_theta, &r.fmm.unit_phi,
                                      &r.fmm.unit_x, &r.fmm.unit_y, &r.fmm.unit_z})
        append(o.bytes, *f);
    record_calls(o);
    test::fmm_release(r);
    EXPECT_EQ(RecordingRuntime::live_blocks(), 0u);
    return o;
}

TEST_F(ParallelSetUpTest, FmmTablesAreTheSameBytesForAnyThreadCount) {
    const Observed serial = fmm_set_up(1);
    ASSERT_GT(serial.bytes.size(), 14u << 20) << "large enough for seven threads";
    for (int threads : {2, 7}) {
        const Observed parallel = fmm_set_up(threads);
        EXPECT_TRUE(parallel.bytes == serial.bytes) << threads << " threads";
        EXPECT_EQ(parallel.calls, serial.calls) << threads << " threads";
    }
}

}  // namespace
}  // namespace aceops
