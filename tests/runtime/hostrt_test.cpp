// The stand-in run time: allocation, release, size checks and text comparison.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <utility>

#include "aceops_hostrt.h"

namespace {

// Exercises the run time's C entry points directly and checks both their results and the
// bookkeeping behind them. Block and release counts are compared with values read at the start of
// a test, so blocks left by earlier code do not disturb them. Calls that must end the program run
// under EXPECT_EXIT in a child process, where exit code 70 and the message can be checked.
TEST(HostRuntimeTest, BlocksAreAlignedUniqueAndCounted) {
    const uint64_t live_before = aceops_hostrt_live_blocks();
    std::set<void *> blocks;
    for (uint64_t size : {0u, 0u, 1u, 7u, 64u, 1000u, 4096u}) {
        void *base = nullptr;
        for_allocate(size, &base, 0x40000);
        ASSERT_NE(base, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(base) % 64, 0u);
        EXPECT_TRUE(blocks.insert(base).second) << "blocks of size 0 are unique too";
        std::memset(base, 1, size);
    }
    void *local = nullptr;
    for_alloc_allocatable(24, &local, 0x40002);
    blocks.insert(local);
    // The set holds the seven blocks of the loop and the one from for_alloc_allocatable, so the
    // count must rise by 8. A repeated address would shrink the set and break the equality.
    EXPECT_EQ(aceops_hostrt_live_blocks(), live_before + blocks.size());
    for (void *base : blocks) EXPECT_EQ(for_dealloc_allocatable(base, 0x40002), 0);
    EXPECT_EQ(aceops_hostrt_live_blocks(), live_before);
}

TEST(HostRuntimeTest, ReleaseOfUnknownOrNullFreesNothing) {
    AceopsHostrtStatistics before, after;
    aceops_hostrt_statistics(&before);
    int on_stack = 0;
    void *base = nullptr;
    for_allocate(16, &base, 0x40000);
    EXPECT_NE(for_dealloc_allocatable(nullptr, 0x40002), 0);
    EXPECT_NE(for_dealloc_allocatable(&on_stack, 0x40002), 0);
    EXPECT_EQ(for_dealloc_allocatable(base, 0x40002), 0);
    // Nothing is allocated between the two releases, because a new block could take the same
    // address and make the second release valid.
    EXPECT_NE(for_dealloc_allocatable(base, 0x40002), 0) << "a second release is refused";
    aceops_hostrt_statistics(&after);
    // The three refusals are the null pointer, the stack address and the repeated release.
    EXPECT_EQ(after.refused_releases - before.refused_releases, 3u);
    EXPECT_EQ(after.releases - before.releases, 1u);
    EXPECT_EQ(after.live_blocks, before.live_blocks);
}

TEST(HostRuntimeTest, MultiplicationWithOverflowBit) {
    // Starting from 99 shows that the call really stores its product, even when that product is 0.
    uint64_t size = 99;
    EXPECT_EQ(for_check_mult_overflow64(&size, 2, int64_t{10}, int64_t{8}) & 1, 0);
    EXPECT_EQ(size, 80u);
    EXPECT_EQ(
        for_check_mult_overflow64(&size, 4, int64_t{4}, int64_t{0}, int64_t{8}, int64_t{8}) & 1, 0);
    EXPECT_EQ(size, 0u);
    // The first two factors give 2^63, which still fits in 64 unsigned bits; the factor 8 takes
    // the product to 2^66.
    EXPECT_EQ(
        for_check_mult_overflow64(&size, 3, int64_t{1} << 32, int64_t{1} << 31, int64_t{8}) & 1, 1);
    // No array has a negative extent: a negative factor is an overflow even
    // where its bits, taken unsigned, would multiply without one.
    for (const auto &[first, second] :
         {std::pair{int64_t{-1}, int64_t{1}}, {int64_t{0}, int64_t{-8}}}) {
        size = 99;
        EXPECT_EQ(for_check_mult_overflow64(&size, 2, first, second) & 1, 1)
            << first << " x " << second;
        EXPECT_EQ(size, 0u) << first << " x " << second;
    }
}

TEST(HostRuntimeDeathTest, OverflowBitEndsTheProgramWithAMessage) {
    void *base = nullptr;
    // The size is 0, so the exit can only come from the flags, which differ by 0x10 from those of
    // the ordinary calls.
    EXPECT_EXIT(for_allocate(0, &base, 0x40010), ::testing::ExitedWithCode(70), "overflows");
    EXPECT_EXIT(for_alloc_allocatable(0, &base, 0x40012), ::testing::ExitedWithCode(70),
                "overflows");
}

TEST(HostRuntimeDeathTest, UnservableSizeEndsTheProgramWithAMessage) {
    void *base = nullptr;
    // Rounding this size up to a multiple of 64 would wrap to 0, so the test demands an exit
    // rather than a tiny block.
    EXPECT_EXIT(for_allocate(UINT64_MAX - 3, &base, 0x40000), ::testing::ExitedWithCode(70),
                "out of memory");
}

TEST(HostRuntimeTest, BlankPaddedComparison) {
    struct Case {
        std::string first, second;
        int32_t relation;
        int holds;
    };
    // The explicit length 10 keeps the embedded NUL, which must not count as a blank. In the last
    // row 0xe9 is 233 unsigned and above 'e' (101), but would be -23 as a signed char.
    const Case cases[] = {
        {"TRELK     ", "TRELK", 2, 1}, {"trelk     ", "TRELK", 2, 0},
        {" TRELK    ", "TRELK", 2, 0}, {"TRELKX    ", "TRELK", 2, 0},
        {"TRELK    x", "TRELK", 2, 0}, {std::string("TRELK\0    ", 10), "TRELK", 2, 0},
        {"TRELK", "TRELK     ", 2, 1}, {"", "   ", 2, 1},
        {"ABC", "ABD", 1, 1},          {"ABC", "ABD", 3, 1},
        {"ABC", "ABD", 4, 0},          {"ABC", "ABD", 5, 1},
        {"ABC", "ABC  ", 5, 0},        {"ABD", "ABC", 6, 1},
        {"AB", "AB\x01", 4, 1},  // the blank pad sorts above control characters
        {"\xe9", "e", 4, 1},     // bytes compare unsigned
    };
    for (const Case &c : cases) {
        const int result =
            for_cpstr(c.first.data(), static_cast<int32_t>(c.first.size()), c.second.data(),
                      static_cast<int32_t>(c.second.size()), c.relation);
        // Only zero against nonzero is compared, so the run time may use any nonzero value for
        // true.
        EXPECT_EQ(result != 0, c.holds != 0)
            << '"' << c.first << "\" " << c.relation << " \"" << c.second << '"';
    }
}

}  // namespace
