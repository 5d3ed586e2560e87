// A run time that answers an allocation with a status and leaves the base
// word as it was, as ALLOCATE with STAT= does: whichever one allocation of a
// set-up it refuses, nothing is written through whatever that word held
// before (the records start with junk in every descriptor), and the release
// frees every block that was handed out. A work table the set-up could not do without
// is said in one line; scratch that worker 0 can replace with its own is
// replaced; a component is left unallocated for the host to see.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "ace_test_trees.h"
#include "boundary/record_component.h"
#include "fmm_records.h"
#include "recording_test.h"

namespace aceops {
namespace {

using test::HostRecords;
using test::Op;
using test::RecordingRuntime;

using RefusedAllocationTest = test::RecordingTest;

// The allocation calls of one set-up and release, every call's operation
// and size, and what the set-up said.
struct Observed {
    std::vector<Op> allocations;  // in order: local arrays and components
    std::vector<std::pair<Op, uint64_t>> sequence;
    std::string said;
};

template <class SetUpAndRelease>
Observed observe(SetUpAndRelease set_up_and_release) {
    ::testing::internal::CaptureStderr();
    set_up_and_release();
    Observed r;
    r.said = ::testing::internal::GetCapturedStderr();
    for (const auto &call : RecordingRuntime::calls()) {
        if (call.op == Op::allocate_local || call.op == Op::allocate_component)
            r.allocations.push_back(call.op);
        r.sequence.emplace_back(call.op, call.size);
    }
    return r;
}

void ace(HostRecords &r) {
    r.install(test::worked_tree());
    r.set_ace(2, 4, 2);
    test::set_up(r);
    test::release(r);
}

void fmm(HostRecords &r) {
    test::FmmInput input;
    input.order = 2;
    input.theta = {0.5, 2.0};
    input.phi = {0.1, 1.7};
    input.flags = {{1, 1, 1, 1}, {0, 1, 0, 1}};
    test::install_fmm(r, input);
    test::fmm_set_up(r);
    test::fmm_release(r);
}

TEST_F(RefusedAllocationTest, EveryOneRefusedAllocationIsSurvived) {
    for (void (*configuration)(HostRecords &) : {&ace, &fmm}) {
        RecordingRuntime::reset();
        const Observed plain = observe([&] {
            HostRecords r;
            configuration(r);
        });
        ASSERT_EQ(plain.said, "");
        ASSERT_GT(plain.allocations.size(), 20u);
        for (std::size_t refused = 0; refused < plain.allocations.size(); ++refused) {
            RecordingRuntime::reset();
            RecordingRuntime::refuse_allocations(
                [&](std::size_t index, uint64_t) { return index == refused; });
            const Observed r = observe([&] {
                HostRecords records;
                configuration(records);
            });
            EXPECT_EQ(RecordingRuntime::live_blocks(), 0u) << "refused allocation " << refused;
            const bool local = plain.allocations[refused] == Op::allocate_local;
            // A work table the run time refused skips the phases that need
            // it, never a call: the method is compared level by level in
            // both passes over the translations even when nothing is filled.
            if (local) {
                EXPECT_EQ(r.sequence, plain.sequence) << "refused allocation " << refused;
            }
            if (local && !r.said.empty()) {
                EXPECT_NE(r.said.find("handed out no memory for the work table"), std::string::npos)
                    << "refused allocation " << refused << ": " << r.said;
                EXPECT_EQ(std::count(r.said.begin(), r.said.end(), '\n'), 1) << r.said;
            }
            if (!local) {
                EXPECT_EQ(r.said, "") << "refused allocation " << refused;
            }
        }
    }
}

// The two halves of the mend, each the only one that helps one run time:
// nulling the base before the request covers a run time that neither
// writes the base nor says so in its status; taking a nonzero status as no
// memory covers one that writes something into the base as it refuses.
// Whatever the word held before, or the run time left there, no byte is
// written through it and the component shows no storage.
TEST_F(RefusedAllocationTest, ARefusedComponentHasANullBaseWhateverTheRunTimeLeftInIt) {
    struct Case {
        const char *name;
        test::Refusal answer;
    };
    unsigned char left_before[64], written_on_refusal[64];
    const Case cases[] = {
        {"base left, status 0", {0, false, nullptr}},
        {"base left, status nonzero", {test::refused_allocation_status, false, nullptr}},
        {"base written, status nonzero",
         {test::refused_allocation_status, true, written_on_refusal}},
    };
    for (const Case &c : cases) {
        RecordingRuntime::reset();
        std::memset(left_before, 0x11, sizeof left_before);
        std::memset(written_on_refusal, 0x22, sizeof written_on_refusal);
        ArrayDescriptor1 d;
        std::memset(&d, 0, sizeof d);
        d.base = left_before;  // what the record held before: junk, or an earlier block
        RecordingRuntime::refuse_allocations([](std::size_t, uint64_t) { return true; }, c.answer);
        boundary::RecordComponent<double, 1> component(d);
        component.allocate({{1, 8}});
        component.zero_fill();
        EXPECT_EQ(d.base, nullptr) << c.name;
        EXPECT_FALSE(component.served()) << c.name;
        EXPECT_EQ(left_before[0], 0x11) << c.name;
        EXPECT_EQ(written_on_refusal[0], 0x22) << c.name;
    }
}

}  // namespace
}  // namespace aceops
