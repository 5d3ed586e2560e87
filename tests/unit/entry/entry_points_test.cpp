// Enable switches of the four entry points, and the local tables of a set-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "aceops/aceops.h"
#include "host_records.h"
#include "recording_test.h"

namespace aceops {
namespace {

using test::HostRecords;
using test::Op;
using test::RecordingRuntime;

using EntryPointsTest = test::RecordingTest;

// Drives the four entry points on HostRecords and checks what they do with switches, orders and
// missing arrays. Each test prepares the records, picks an entry point through call(), and then
// looks at the calls kept by RecordingRuntime, at the records themselves, or at the exit status
// and message of a child process. The recorder is shared, so loops that inspect it reset it for
// each case.
enum class Entry { ace_setup, ace_release, fmm_setup, fmm_release };

// Passes the members of one HostRecords by address, so whatever an entry point writes shows up in
// r. The release calls take fewer records than the set-ups: neither k nor the geometry.
void call(Entry entry, HostRecords &r) {
    switch (entry) {
        case Entry::ace_setup:
            ACE_ALGORITHM_1(&r.k, &r.geometry, &r.tree, &r.ace, r.method);
            break;
        case Entry::ace_release:
            ACE_ALGORITHM_3_1(&r.tree, &r.ace);
            break;
        case Entry::fmm_setup:
            FMM_ACE_ALGORITHM_1(&r.k, &r.geometry, &r.tree, &r.level, &r.settings, &r.fmm);
            break;
        case Entry::fmm_release:
            FMM_ACE_ALGORITHM_3(&r.tree, &r.level, &r.settings, &r.fmm);
            break;
    }
}

TEST_F(EntryPointsTest, DisabledCallsTouchNothing) {
    struct Case {
        Entry entry;
        int32_t ace_enabled, settings_enabled, level_enabled;
    };
    // The ACE calls depend on ace.enabled alone, the other two switches being on. The FMM calls
    // need both the settings and the level switch, so either one at 0 is enough to stop them.
    const Case cases[] = {
        {Entry::ace_setup, 0, 1, 1},   {Entry::ace_release, 0, 1, 1}, {Entry::fmm_setup, 1, 0, 1},
        {Entry::fmm_setup, 1, 1, 0},   {Entry::fmm_setup, 1, 0, 0},   {Entry::fmm_release, 1, 0, 1},
        {Entry::fmm_release, 1, 1, 0}, {Entry::fmm_release, 1, 0, 0},
    };
    for (const Case &c : cases) {
        RecordingRuntime::reset();
        HostRecords r;  // every field holds filler bytes, descriptors included
        r.ace.enabled = c.ace_enabled;
        r.settings.enabled = c.settings_enabled;
        r.level.enabled = c.level_enabled;
        r.ace.order = 3;
        // Taken after the switches and the order are set, so that any later difference comes from
        // the call.
        const auto before = r.snapshot();
        call(c.entry, r);
        EXPECT_TRUE(RecordingRuntime::calls().empty()) << static_cast<int>(c.entry);
        EXPECT_TRUE(r.snapshot() == before) << static_cast<int>(c.entry);
    }
}

TEST_F(EntryPointsTest, AnyNonzeroLogicalEnables) {
    for (int32_t logical : {1, -1, 2, 0x7fffffff}) {
        RecordingRuntime::reset();
        HostRecords r;
        r.set_ace(3, 2, 0);  // empty level range: only the work tables
        // Assigned after set_ace, so the value under test is the one the call sees.
        r.ace.enabled = logical;
        test::TreeShape shape;
        shape.boxes.clear();
        r.install(shape);
        call(Entry::ace_setup, r);
        // The term counts expected in these tests fit (P + 1)(P + 2)(P + 3) / 6: 1 for order 0, 4
        // for order 1, 0 for order -2.
        EXPECT_EQ(r.ace.term_count, 1) << logical;
        EXPECT_FALSE(RecordingRuntime::calls().empty()) << logical;
    }
}

TEST_F(EntryPointsTest, AceSetUpBuildsLayoutTablesAsLocalArraysAndFreesThem) {
    HostRecords r;
    test::TreeShape shape;
    r.install(shape);
    // First level 3 lies above last level 2, so the level range is empty.
    r.set_ace(3, 2, 1);  // P = 1; no level in range
    call(Entry::ace_setup, r);
    EXPECT_EQ(r.ace.term_count, 4);

    std::vector<uint64_t> local_sizes;
    std::vector<const void *> local_bases;
    for (const auto &c : RecordingRuntime::calls_of(Op::allocate_local)) {
        local_sizes.push_back(c.size);
        local_bases.push_back(c.base);
    }
    // first_position, last_position (0:2), position_table (0:2)^3,
    // exponent_table (1:10, 1:3), factorials (0:4).
    ASSERT_GE(local_sizes.size(), 5u);
    // Sizes are entries times entry bytes: 3 * 4 = 12 twice, 27 * 4 = 108, 30 * 4 = 120 and 5 * 8
    // = 40. Only the first five allocations are compared, in order, and the assertion above keeps
    // begin() + 5 within the vector.
    EXPECT_EQ(std::vector<uint64_t>(local_sizes.begin(), local_sizes.begin() + 5),
              (std::vector<uint64_t>{12, 12, 108, 120, 40}));
    std::vector<const void *> released;
    for (const auto &c : RecordingRuntime::calls_of(Op::release)) released.push_back(c.base);
    // Blocks are matched by base address, so the order of release does not matter.
    for (const void *base : local_bases)
        EXPECT_NE(std::find(released.begin(), released.end(), base), released.end());
}

TEST_F(EntryPointsTest, NegativeOrderGivesZeroTermsAndEmptyTables) {
    HostRecords r;
    test::TreeShape shape;
    r.install(shape);
    r.set_ace(3, 2, -2);
    call(Entry::ace_setup, r);
    EXPECT_EQ(r.ace.term_count, 0);
    // With no terms the tables may still be requested, but only with 0 bytes.
    for (const auto &c : RecordingRuntime::calls_of(Op::allocate_local)) EXPECT_EQ(c.size, 0u);
}

TEST_F(EntryPointsTest, AHostArrayWithoutStorageEndsTheCallWithItsName) {
    // Records as a host that zeroes them and fills in only the scalars: the
    // first array a call must read has base 0. The call names it and ends
    // with status 65 instead of faulting.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        Entry entry;
        const char *line;
    };
    const Case cases[] = {
        {Entry::ace_setup, "aceops: ACE_ALGORITHM_1: BoxRanges.first_pair has base address 0"},
        {Entry::ace_release, "aceops: ACE_ALGORITHM_3_1: BoxRanges.first_box has base address 0"},
        {Entry::fmm_setup,
         "aceops: FMM_ACE_ALGORITHM_1: LevelTable.direction_count has base address 0"},
        {Entry::fmm_release, "aceops: FMM_ACE_ALGORITHM_3: BoxRanges.first_box has base address 0"},
    };
    for (const Case &c : cases) {
        HostRecords r;
        // The records start with filler bytes, so zeroing is what gives every descriptor here base
        // 0. It has to come before the scalars are set, or it would wipe them.
        std::memset(&r.geometry, 0, sizeof r.geometry);
        std::memset(&r.tree, 0, sizeof r.tree);
        std::memset(&r.level, 0, sizeof r.level);
        r.geometry.box_edge = 1.0;
        r.geometry.finest_level = 3;
        r.set_ace(2, 3, 4);  // level 2 lists pairs: root_level is 0
        r.clear_ace_components();
        std::memset(&r.fmm, 0, sizeof r.fmm);
        // Both FMM switches must be on, or the FMM calls would return before reading any array.
        r.level.enabled = 1;
        r.level.fmm_level = 2;
        r.settings.enabled = 1;
        r.settings.order = 2;
        // Matches order 2: 3 * 4 * 5 / 6 = 10.
        r.settings.term_count = 10;
        // The call runs in a child process, so its exit does not end the loop. The expected line
        // is matched as a regular expression against standard error.
        EXPECT_EXIT(call(c.entry, r), ::testing::ExitedWithCode(65), c.line);
    }
}

}  // namespace
}  // namespace aceops
