// ACE_ALGORITHM_3_1: the order of its run-time calls, refused releases, and
// records that were never set up or are released twice.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include "ace_test_trees.h"

namespace aceops {
namespace {

using test::AceTest;
using test::at;
using test::block;
using test::HostRecords;
using test::Op;
using test::RecordingRuntime;
using test::RuntimeCall;

// The outer arrays in release order, with the store each flag array guards.
struct Outer {
    // Pointers to members, so one table serves whichever AceOperators record a test has at hand,
    // as in ops.*o.store.
    ArrayDescriptor1 AceOperators::*store;
    ArrayDescriptor1 AceOperators::*flags;
};
const Outer stores[] = {
    {&AceOperators::outgoing_a, &AceOperators::has_outgoing_a},
    {&AceOperators::outgoing_b, &AceOperators::has_outgoing_b},
    {&AceOperators::incoming_a, &AceOperators::has_incoming_a},
    {&AceOperators::incoming_b, &AceOperators::has_incoming_b},
};

// With an inverted level range there are no components to release, so this list alone is the full
// expected sequence. The pointers lead into ops and show its current state; a base needed after
// release must be copied first.
std::vector<ArrayDescriptor1 *> outer_arrays(AceOperators &ops) {
    return {&ops.translations,   &ops.outgoing_a,    &ops.has_outgoing_a, &ops.outgoing_b,
            &ops.has_outgoing_b, &ops.incoming_a,    &ops.has_incoming_a, &ops.incoming_b,
            &ops.has_incoming_b, &ops.upward_shifts, &ops.downward_shifts};
}

// Every descriptor release should hand over, in order, for a set-up record.
struct Step {
    const void *descriptor;  // where the descriptor lives
    const void *base;        // what it held before release
};
// Reads flags and bases out of the live record, so it must run before release clears them.
// first..last are the levels and lo..hi the boxes the record was set up with; a wider range would
// index past its arrays.
std::vector<Step> release_plan(AceOperators &ops, int64_t first, int64_t last, int64_t lo,
                               int64_t hi) {
    std::vector<Step> plan;
    // Generic because level blocks are ArrayDescriptor3 and the other descriptors
    // ArrayDescriptor1. It takes a reference so that &d is the address inside the record, not that
    // of a copy.
    auto add = [&](const auto &d) { plan.push_back({&d, d.base}); };
    // The block descriptors sit in the storage of translations, so they have to go before the
    // array itself.
    for (int64_t l = first; l <= last; ++l) add(block(ops.translations, l));
    add(ops.translations);
    for (const Outer &o : stores) {
        for (int64_t b = lo; b <= hi; ++b) {
            // Set-up never writes an unflagged element, so its vector descriptors hold no usable
            // base.
            if (at<int32_t>(ops.*o.flags, b) == 0) continue;
            const BoxExpansion &e = at<BoxExpansion>(ops.*o.store, b);
            add(e.part1), add(e.part2), add(e.part3);
        }
        // The flags go after their store, because they decide which of its elements are walked.
        add(ops.*o.store);
        add(ops.*o.flags);
    }
    // A shift block belongs to a parent level, so the last level has none. Levels 2..4 give up 2,
    // down 2, up 3, down 3; a single level gives nothing.
    for (int64_t l = first; l <= last - 1; ++l)
        add(block(ops.upward_shifts, l)), add(block(ops.downward_shifts, l));
    add(ops.upward_shifts);
    add(ops.downward_shifts);
    return plan;
}

// A caller passes the number of releases already made as from, which leaves out those set_up did
// for its work tables.
std::vector<const void *> released_bases(std::size_t from = 0) {
    std::vector<const void *> bases;
    const auto releases = RecordingRuntime::calls_of(Op::release);
    for (std::size_t i = from; i < releases.size(); ++i) bases.push_back(releases[i].base);
    return bases;
}

TEST_F(AceTest, WorkedTreeReleasesEverythingInOrder) {
    HostRecords r;
    r.install(test::worked_tree());
    r.set_ace(2, 4, 1);
    set_up(r);
    const std::size_t before = RecordingRuntime::calls_of(Op::release).size();  // the work tables
    const auto plan = release_plan(r.ace, 2, 4, 1, 14);
    // 3 translation blocks and their array, 3 vectors for each of the 4 + 3 + 9 + 8 = 24 elements,
    // 8 store and flag arrays, 4 shift blocks and 2 shift arrays: 3 + 1 + 72 + 8 + 4 + 2 = 90.
    ASSERT_EQ(plan.size(), 90u);

    // When an array of blocks or elements is itself released, the components
    // it holds must already be unallocated: base 0, flags 0x4.
    int checked_holders = 0;
    // Used here as a probe: it runs while a release is being made, when the outer descriptor still
    // holds its base, so the base tells which holder is going and what it holds can still be read.
    RecordingRuntime::refuse_releases([&](std::size_t, const void *base) {
        auto expect_clear = [](const auto &d) {
            EXPECT_EQ(d.base, nullptr);
            EXPECT_EQ(d.flags, 0x4u);
        };
        if (base == r.ace.translations.base) {
            for (int l = 2; l <= 4; ++l) expect_clear(block(r.ace.translations, l));
            ++checked_holders;
        }
        for (const Outer &o : stores)
            if (base == (r.ace.*o.store).base) {
                // Reading the flags at this point relies on their being released after the store.
                for (int64_t b = 1; b <= 14; ++b)
                    if (at<int32_t>(r.ace.*o.flags, b) == 1) {
                        const BoxExpansion &e = at<BoxExpansion>(r.ace.*o.store, b);
                        expect_clear(e.part1), expect_clear(e.part2), expect_clear(e.part3);
                    }
                ++checked_holders;
            }
        if (base == r.ace.upward_shifts.base || base == r.ace.downward_shifts.base) {
            const ArrayDescriptor1 &shifts =
                base == r.ace.upward_shifts.base ? r.ace.upward_shifts : r.ace.downward_shifts;
            for (int l = 2; l <= 3; ++l) expect_clear(block(shifts, l));
            ++checked_holders;
        }
        // False refuses nothing, so the whole sequence runs as usual.
        return false;
    });
    release(r);

    std::vector<const void *> expected;
    for (const Step &s : plan) expected.push_back(s.base);
    EXPECT_EQ(released_bases(before), expected);
    for (const RuntimeCall &c : RecordingRuntime::calls_of(Op::release)) EXPECT_EQ(c.result, 0);
    // translations, four stores and two shift arrays. Without this count the probe could match no
    // base at all and the test would still pass.
    EXPECT_EQ(checked_holders, 7);
    EXPECT_EQ(RecordingRuntime::live_blocks(), 0u);
    for (const ArrayDescriptor1 *d : outer_arrays(r.ace)) {
        EXPECT_EQ(d->base, nullptr);
        EXPECT_EQ(d->flags, 0x4u);
    }
}

TEST_F(AceTest, InvertedLevelRangeReleasesOnlyTheArrays) {
    HostRecords r;
    r.install(test::worked_tree());
    r.set_ace(4, 2, 1);
    set_up(r);
    const std::size_t before = RecordingRuntime::calls_of(Op::release).size();
    std::vector<const void *> expected;
    // Copied now, since release sets the bases to null. The arrays have extent 0, yet each is
    // still handed over.
    for (const ArrayDescriptor1 *d : outer_arrays(r.ace)) expected.push_back(d->base);
    release(r);
    EXPECT_EQ(released_bases(before), expected);
    EXPECT_EQ(expected.size(), 11u);
    EXPECT_EQ(RecordingRuntime::live_blocks(), 0u);
}

TEST_F(AceTest, RefusedReleasesLeaveTheirDescriptorAndTheRestGoesOn) {
    HostRecords r;
    r.install(test::worked_tree());
    r.set_ace(2, 4, 1);
    set_up(r);
    const std::size_t before = RecordingRuntime::calls_of(Op::release).size();
    const auto plan = release_plan(r.ace, 2, 4, 1, 14);
    // Refused: translations (after its blocks went), the second vector of
    // outgoing_a(3) together with outgoing_a itself (so the element stays
    // readable), has_incoming_b, and the upward block of level 3.
    const BoxExpansion &e3 = at<BoxExpansion>(r.ace.outgoing_a, 3);
    // The refusal callback sees only a base, so the choice is made by descriptor address and
    // turned into bases through the plan.
    const std::set<const void *> refused_descriptors = {&r.ace.translations, &e3.part2,
                                                        &r.ace.outgoing_a, &r.ace.has_incoming_b,
                                                        &block(r.ace.upward_shifts, 3)};
    std::set<const void *> refused_bases;
    for (const Step &s : plan)
        if (refused_descriptors.count(s.descriptor)) refused_bases.insert(s.base);
    // Five distinct bases show that each chosen descriptor was found in the plan and that no two
    // share a block.
    ASSERT_EQ(refused_bases.size(), 5u);
    auto bytes_of = [](const void *d, std::size_t n) {
        const auto *c = static_cast<const unsigned char *>(d);
        return std::vector<unsigned char>(c, c + n);
    };
    // A rank-1 descriptor is nine 8-byte words, 72 bytes. Comparing raw bytes shows that a refused
    // release alters none of them, not just base and flags.
    const auto translations_before = bytes_of(&r.ace.translations, 72);
    const auto part_before = bytes_of(&e3.part2, 72);
    const auto store_before = bytes_of(&r.ace.outgoing_a, 72);
    const auto flags_before = bytes_of(&r.ace.has_incoming_b, 72);
    RecordingRuntime::refuse_releases(
        [&](std::size_t, const void *base) { return refused_bases.count(base) != 0; });
    release(r);

    std::vector<const void *> expected;
    for (const Step &s : plan) expected.push_back(s.base);
    EXPECT_EQ(released_bases(before), expected) << "every release is still made, in order";
    EXPECT_EQ(bytes_of(&r.ace.translations, 72), translations_before);
    EXPECT_EQ(bytes_of(&e3.part2, 72), part_before);
    EXPECT_EQ(bytes_of(&r.ace.outgoing_a, 72), store_before);
    EXPECT_EQ(bytes_of(&r.ace.has_incoming_b, 72), flags_before);
    EXPECT_EQ(RecordingRuntime::live_blocks(), 5u) << "only the refused blocks are left";
    // Still readable, because translations itself was refused and kept its storage.
    for (int l = 2; l <= 4; ++l) EXPECT_EQ(block(r.ace.translations, l).flags, 0x4u);
    EXPECT_EQ(e3.part1.base, nullptr);
    EXPECT_EQ(e3.part3.base, nullptr);
    // The array goes although its level 3 block was refused. That block's descriptor lived in this
    // array, so it is not read again; the count of 5 live blocks accounts for it.
    EXPECT_EQ(r.ace.upward_shifts.base, nullptr);
    // Refusing outgoing_a does not hold back the flag array that follows it.
    EXPECT_EQ(r.ace.has_outgoing_a.flags, 0x4u);
}

TEST_F(AceTest, ReleaseOfARecordNeverSetUpOrReleasedTwiceReadsNoElement) {
    // With a null base behind every outer array, release makes its eleven
    // calls and reads no element descriptor (which would fault here).
    struct Case {
        const char *what;
        bool set_up_first;
        int releases;
    };
    const Case cases[] = {{"never set up", false, 1}, {"released twice", true, 2}};
    for (const Case &c : cases) {
        RecordingRuntime::reset();
        HostRecords r;
        r.install(test::worked_tree());
        r.set_ace(2, 4, 1);
        r.clear_ace_components();
        if (c.set_up_first) set_up(r);
        // Runs all but the last release: none for the record never set up, one for the other. The
        // last is made below, where its calls and effect can be measured apart.
        for (int i = 0; i < c.releases - 1; ++i) release(r);
        const auto before_bytes = r.snapshot();
        const std::size_t before = RecordingRuntime::calls_of(Op::release).size();
        release(r);
        const auto last = released_bases(before);
        EXPECT_EQ(last, std::vector<const void *>(11, nullptr)) << c.what;
        EXPECT_TRUE(r.snapshot() == before_bytes) << c.what << ": the run time refused every call";
        EXPECT_EQ(RecordingRuntime::live_blocks(), 0u) << c.what;
    }
}

TEST_F(AceTest, ReleaseStaysInsideTheArraysWhenTheRangeGrew) {
    // Set up for level 3 alone (boxes 3..6), released as levels 2..4 (boxes
    // 1..14): only what exists is walked; everything is still returned.
    HostRecords r;
    r.install(test::worked_tree());
    r.set_ace(3, 3, 1);
    set_up(r);
    const std::size_t before = RecordingRuntime::calls_of(Op::release).size();
    const auto plan = release_plan(r.ace, 3, 3, 3, 6);
    // Widened only after the plan was taken from the arrays as built. Walking levels 2 and 4, or
    // boxes 1..2 and 7..14, would read outside them.
    r.set_ace(2, 4, 1);
    release(r);
    std::vector<const void *> expected;
    for (const Step &s : plan) expected.push_back(s.base);
    EXPECT_EQ(released_bases(before), expected);
    // One translation block, translations, one element of three vectors in each of the four
    // stores, eight store and flag arrays and two shift arrays: 24. Level 3 alone has no parent
    // level, hence no shift block.
    EXPECT_EQ(expected.size(), 1u + 1u + 4u * 3u + 8u + 2u);
    EXPECT_EQ(RecordingRuntime::live_blocks(), 0u);
}

}  // namespace
}  // namespace aceops
