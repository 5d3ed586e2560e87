// Descriptor words, flags words and run-time arguments of the allocation layer.
#include "boundary/allocation.h"

#include <gtest/gtest.h>

#include <cstring>

#include "boundary/local_array.h"
#include "recording_test.h"

namespace aceops {
namespace {

using boundary::ArrayKind;
using test::Op;
using test::RecordingRuntime;

using AllocationTest = test::RecordingTest;

// Checks the descriptor words and run-time calls that boundary::allocate and the release functions
// produce for record components and local arrays. Several tests start from a junk-filled
// descriptor, allocate through it, then compare its words and the calls kept by RecordingRuntime
// with worked values. The recorder is shared static state, so the loops that allocate reset it for
// each case, and calls().back() means the newest call. The last tests go through LocalArray, which
// holds its own descriptor, to check repeated release and element addressing.
template <class D>
D garbage_descriptor() {
    D d;
    std::memset(&d, 0x33, sizeof d);
    return d;
}

TEST_F(AllocationTest, RecordComponentGetsExactWordsAndRunTimeCalls) {
    auto d = garbage_descriptor<ArrayDescriptor3>();
    const int64_t reserved_before = d.reserved;
    // The first stride is the element length, and each later one is the previous stride times the
    // previous extent: 8, 8 * 4 = 32, 32 * 4 = 128. The last extent, 8, brings the request to 128
    // * 8 = 1024 bytes.
    boundary::allocate(ArrayKind::record_component, d, 8, {{1, 4}, {1, 4}, {0, 7}});

    EXPECT_EQ(d.element_length, 8);
    EXPECT_EQ(d.offset, 0);
    EXPECT_EQ(d.flags, 0x40000005u);
    EXPECT_EQ(d.rank, 3);
    EXPECT_EQ(d.reserved, reserved_before) << "the reserved word is never written";
    const int64_t expected[3][3] = {{4, 8, 1}, {4, 32, 1}, {8, 128, 0}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(d.dim[i].extent, expected[i][0]) << i;
        EXPECT_EQ(d.dim[i].stride, expected[i][1]) << i;
        EXPECT_EQ(d.dim[i].lower, expected[i][2]) << i;
    }

    const auto &calls = RecordingRuntime::calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].op, Op::check_overflow);
    // The factors are the extents in dimension order, then the element length, and the check comes
    // before the allocation whose flags can carry its result.
    EXPECT_EQ(calls[0].factors, (std::vector<int64_t>{4, 4, 8, 8}));
    EXPECT_EQ(calls[1].op, Op::allocate_component);
    EXPECT_EQ(calls[1].size, 1024u);
    EXPECT_EQ(calls[1].flags, 0x40000u);
    EXPECT_EQ(calls[1].base, d.base);

    EXPECT_EQ(boundary::release_component(d), 0);
    EXPECT_EQ(d.base, nullptr);
    EXPECT_EQ(d.flags, 0x4u);
    // The release call still carries 0x2, which stands for bit 0 of the flags word, although that
    // bit is clear afterwards: the call's flags must be taken from the word before it is updated.
    // A component also loses bit 30 here, which release_local keeps.
    EXPECT_EQ(RecordingRuntime::calls().back().flags, 0x40002u);
    EXPECT_EQ(d.dim[2].extent, 8) << "release keeps the shape words";
    EXPECT_EQ(RecordingRuntime::live_blocks(), 0u);
}

TEST_F(AllocationTest, RecordComponentDropsEarlierFlagBits) {
    auto d = garbage_descriptor<ArrayDescriptor1>();
    // Sets bits 8 and 36 to 39 among others. A local array would keep those, so this separates the
    // two kinds.
    d.flags = 0xFFFFFFFFFFull;
    boundary::allocate(ArrayKind::record_component, d, 4, {{3, 9}});
    EXPECT_EQ(d.flags, 0x40000005u);
    EXPECT_EQ(RecordingRuntime::calls().back().flags, 0x40000u);
}

TEST_F(AllocationTest, EmptyRangeIsStillAllocated) {
    auto d = garbage_descriptor<ArrayDescriptor2>();
    // The range 5..4 has extent 4 - 5 + 1 = 0, while its stride still follows from the first
    // dimension, 8 * 3 = 24. Zero bytes are requested, yet the base is not null and the block has
    // to be released like any other.
    boundary::allocate(ArrayKind::record_component, d, 8, {{1, 3}, {5, 4}});
    EXPECT_EQ(d.dim[0].extent, 3);
    EXPECT_EQ(d.dim[1].extent, 0);
    EXPECT_EQ(d.dim[1].lower, 5);
    EXPECT_EQ(d.dim[1].stride, 24);
    EXPECT_EQ(d.flags, 0x40000005u);
    EXPECT_NE(d.base, nullptr);
    EXPECT_EQ(RecordingRuntime::calls().back().size, 0u);
    EXPECT_EQ(boundary::release_component(d), 0);
}

// Bits 36 to 39 of the old word move to bits 21 to 24 of the allocation flags: 0x3000000000 gives
// 0x3 << 21. Bits 0, 2 and 30 are set in the new word whatever was there before.
TEST_F(AllocationTest, LocalArrayKeepsBit8AndBits36To39) {
    struct Case {
        uint64_t before;
        uint64_t after;
        uint32_t allocation_flags;
    };
    const Case cases[] = {
        {0x80, 0x40000085, 0x40002},
        {0x80 | 0x100 | 0x3000000000, 0x3040000185, 0x40002 | (0x3u << 21)},
        // Bits 28..35 and everything else of the old word are dropped.
        {0xFFFFFFFFFFFull & ~0x10000000000ull, 0xF040000185, 0x40002 | (0xFu << 21)},
    };
    for (const Case &c : cases) {
        RecordingRuntime::reset();
        boundary::LocalArray<double, 1> probe;  // for the initial words
        // This is a copy, so the allocation below never reaches probe, and the block has to be
        // released through d.
        auto d = probe.descriptor();
        EXPECT_EQ(d.flags, 0x80u);
        EXPECT_EQ(d.rank, 1);
        d.flags = c.before;
        boundary::allocate(ArrayKind::local_array, d, 8, {{0, 4}});
        EXPECT_EQ(d.flags, c.after) << std::hex << c.before;
        const auto allocations = RecordingRuntime::calls_of(Op::allocate_local);
        ASSERT_EQ(allocations.size(), 1u);
        EXPECT_EQ(allocations[0].flags, c.allocation_flags) << std::hex << c.before;
        EXPECT_EQ(allocations[0].size, 40u);
        boundary::release_local(d);
        EXPECT_EQ(d.base, nullptr);
        // Release clears bits 0 and 11 (0x801) and leaves the kept bits, so a later allocation of
        // the same array finds them again.
        EXPECT_EQ(d.flags, c.after & ~0x801ull);
    }
}

TEST_F(AllocationTest, OverflowBitReachesTheAllocationCall) {
    auto d = garbage_descriptor<ArrayDescriptor2>();
    // 2^31 * 2^31 * 8 bytes wraps 64 bits (to 0 here, so the recorder can serve it).
    boundary::allocate(ArrayKind::record_component, d, 8,
                       {{1, int64_t{1} << 31}, {1, int64_t{1} << 31}});
    // An overflow adds 0x10 to the flags but does not suppress the allocation call; the run time
    // is the one to refuse it. A local array has 0x2 as well, hence 0x40012 below.
    EXPECT_EQ(RecordingRuntime::calls().back().flags, 0x40010u);
    boundary::LocalArray<double, 2> local;
    local.allocate({{1, int64_t{1} << 31}, {1, int64_t{1} << 31}});
    EXPECT_EQ(RecordingRuntime::calls().back().flags, 0x40012u);
    local.release();
    boundary::release_component(d);
}

TEST_F(AllocationTest, AllocationReturnsTheBytesItAskedTheRunTimeFor) {
    // What a driver sizes its worker team by, so that it never reads back
    // the descriptor it has just written; refused or not.
    struct Case {
        boundary::IndexRange first, second;
        int64_t element_length;
        uint64_t bytes;
    };
    // Bytes are the product of extents and element length: -1..2 and 3..3 hold 4 * 1 elements, so
    // 4 bytes each make 16.
    const Case cases[] = {
        {{1, 4}, {0, 7}, 8, 256},
        {{-1, 2}, {3, 3}, 4, 16},
        {{1, 3}, {5, 4}, 8, 0},  // empty
        // 2^65 bytes wrap to 0, as the run time's size does.
        {{1, int64_t{1} << 31}, {1, int64_t{1} << 31}, 8, 0},
    };
    for (const ArrayKind kind : {ArrayKind::record_component, ArrayKind::local_array})
        for (const bool refused : {false, true}) {
            for (const Case &c : cases) {
                RecordingRuntime::reset();
                if (refused)
                    RecordingRuntime::refuse_allocations(
                        [](std::size_t, uint64_t) { return true; });
                auto d = garbage_descriptor<ArrayDescriptor2>();
                const uint64_t bytes =
                    boundary::allocate(kind, d, c.element_length, {c.first, c.second});
                EXPECT_EQ(bytes, c.bytes) << c.first.upper << " refused " << refused;
                // The request is recorded even when it is refused, so the returned size must match
                // it in both cases.
                EXPECT_EQ(bytes, RecordingRuntime::calls().back().size) << c.first.upper;
                // A refused allocation handed out no block, so only the served ones are released,
                // each by the function for its kind.
                if (!refused && kind == ArrayKind::record_component) boundary::release_component(d);
                if (!refused && kind == ArrayKind::local_array) boundary::release_local(d);
            }
        }
}

TEST_F(AllocationTest, ReleaseFlagsFollowTheFlagsWord) {
    struct Case {
        uint64_t word;
        uint32_t flags;
    };
    // Each row after the second adds one thing to the plain word: bit 0 maps to 0x2, bit 1 to 0x4,
    // bit 11 to 0x100, and bits 36 to 40 shift down by 15 to bits 21 to 25.
    const Case cases[] = {
        {0x40000005, 0x40002},
        {0x40000004, 0x40000},
        {0x40000005 | 0x2, 0x40006},
        {0x40000005 | 0x800, 0x40102},
        {0x40000005 | 0x5000000000, 0x40002 | (0x5u << 21)},
        {0x40000005 | 0x10000000000, 0x40002 | (1u << 25)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(boundary::release_flags(c.word), c.flags) << std::hex << c.word;
}

TEST_F(AllocationTest, RefusedReleaseLeavesEveryWord) {
    auto d = garbage_descriptor<ArrayDescriptor1>();
    boundary::allocate(ArrayKind::record_component, d, 8, {{1, 5}});
    // A successful release would clear bit 11 along with bit 0 and the base, so setting it first
    // lets the comparison show whether any of them was touched too early.
    d.flags |= 0x800;
    RecordingRuntime::refuse_releases([](std::size_t, const void *) { return true; });
    const ArrayDescriptor1 before = d;
    EXPECT_NE(boundary::release_component(d), 0);
    EXPECT_EQ(std::memcmp(&before, &d, sizeof d), 0);

    boundary::LocalArray<int32_t, 1> local;
    local.allocate({{0, 3}});
    const ArrayDescriptor1 local_before = local.descriptor();
    local.release();
    EXPECT_EQ(std::memcmp(&local_before, &local.descriptor(), sizeof local_before), 0);
}

TEST_F(AllocationTest, UnallocatedLocalArrayIsNotReleased) {
    boundary::LocalArray<double, 3> local;
    // Bit 0 of the flags word decides whether there is anything to release; it is clear in a new
    // local array, so the run time is not called.
    local.release();
    EXPECT_TRUE(RecordingRuntime::calls().empty());
    local.allocate({{0, 1}, {0, 1}, {0, 1}});
    local.release();
    local.release();  // bit 0 is clear now: no second call
    EXPECT_EQ(RecordingRuntime::calls_of(Op::release).size(), 1u);
}

TEST_F(AllocationTest, ElementAddressUsesLowerBoundsAndStrides) {
    boundary::LocalArray<int32_t, 3> cube;
    // The extents are 4, 2 and 3, first index fastest, so element (i, j, k) sits at (i + 1) + 4 *
    // j + 8 * (k - 5). The last one, (2, 1, 7), lands at 3 + 4 + 16 = 23 and holds 712.
    cube.allocate({{-1, 2}, {0, 1}, {5, 7}});
    for (int k = 5; k <= 7; ++k)
        for (int j = 0; j <= 1; ++j)
            for (int i = -1; i <= 2; ++i) cube(i, j, k) = 100 * k + 10 * j + i;
    EXPECT_EQ(cube.data()[0], 500 - 1);
    EXPECT_EQ(cube.data()[1], 500);
    EXPECT_EQ(cube.data()[4], 510 - 1);
    EXPECT_EQ(cube.data()[8], 600 - 1);
    EXPECT_EQ(cube.data()[23], 712);
    cube.release();
}

}  // namespace
}  // namespace aceops
