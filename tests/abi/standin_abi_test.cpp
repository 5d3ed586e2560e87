// Through the built library and the stand-in run time, as a host without a
// Fortran run time of its own loads them (on Windows: aceops.dll importing
// from libifcoremd.dll). Every block the library hands to the host must come
// from that run time, with the size its descriptor states, and go back to it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "aceops/aceops.h"
#include "aceops_hostrt.h"
#include "descriptor_reader.h"
#include "host_records.h"

namespace {

using aceops::test::HostRecords;
using aceops::test::TreeShape;

// The release test compares the whole flags word with this value, so a component passes only if
// the allocated bit is gone and no bit but 0x4 is set.
constexpr uint64_t released_flags = 0x4;

// What the host can see of the allocated components of an operator record.
struct Tally {
    uint64_t blocks = 0;
    uint64_t bytes = 0;
    std::vector<std::string> faults;

    // Works for descriptors of either rank, because the loop below follows d.rank rather than the
    // type. The name only labels faults.
    template <class D>
    void add(const D &d, const std::string &name) {
        // An unallocated component counts as nothing, and neither its base nor its extents are
        // looked at.
        if ((d.flags & ACEOPS_FLAG_ALLOCATED) == 0) return;
        // The size is the element length times every extent, strides left out: 16-byte elements in
        // a 10 by 10 array give 16 * 10 * 10 = 1600 bytes.
        uint64_t size = static_cast<uint64_t>(d.element_length);
        for (int64_t i = 0; i < d.rank; ++i) size *= static_cast<uint64_t>(d.dim[i].extent);
        // An allocated array with an extent of 0 still counts as one block, of 0 bytes.
        blocks += 1;
        bytes += size;
        // The stand-in aligns every block to 64 bytes; another allocator need not.
        if (reinterpret_cast<uintptr_t>(d.base) % 64 != 0)
            faults.push_back(name + " not from the run time");
    }
};

// E is taken on trust from the caller and is not compared with the descriptor's element length.
template <class E, class Each>
void for_each_element(const ArrayDescriptor1 &d, Each &&each) {
    // Without this test an unallocated array would be read through a base that points at no
    // storage.
    if ((d.flags & ACEOPS_FLAG_ALLOCATED) == 0) return;
    // Indices are the host's own: lower bound 2 and extent 8 visit 2..9, and extent 0 visits
    // nothing.
    for (int64_t i = d.dim[0].lower; i < d.dim[0].lower + d.dim[0].extent; ++i)
        each(i, aceops::test::at<const E>(d, i));
}

// Counts the array of blocks and then the matrix each element describes. The element descriptors
// lie inside the array's own storage, so this must run before the record is released.
void tally_blocks(Tally &t, const ArrayDescriptor1 &blocks, const std::string &name) {
    t.add(blocks, name);
    for_each_element<OperatorBlock>(blocks, [&](int64_t i, const OperatorBlock &b) {
        t.add(b.op, name + "(" + std::to_string(i) + ")");
    });
}

// Per-box elements exist where the indicator is exactly 1.
template <class Store>
void tally_stores(Tally &t, const ArrayDescriptor1 &stores, const ArrayDescriptor1 &indicator,
                  const std::string &name) {
    // The array itself is counted whatever the indicator says; only the parts of its elements
    // depend on it.
    t.add(stores, name);
    for_each_element<Store>(stores, [&](int64_t i, const Store &s) {
        // The indicator is read at the store's own index, so its bounds must cover the store's.
        // Where it is not 1, the element's descriptors are not read, and set-up need not have
        // given them meaningful contents.
        if (indicator.base == nullptr || aceops::test::at<const int32_t>(indicator, i) != 1) return;
        const std::string at = name + "(" + std::to_string(i) + ")";
        // Each part has a descriptor of its own, so one indicated box adds up to three blocks.
        t.add(s.part1, at + ".part1");
        t.add(s.part2, at + ".part2");
        t.add(s.part3, at + ".part3");
    });
}

Tally tally(const AceOperators &ops) {
    Tally t;
    tally_blocks(t, ops.translations, "translations");
    tally_blocks(t, ops.upward_shifts, "upward_shifts");
    tally_blocks(t, ops.downward_shifts, "downward_shifts");
    // These indicators are components of the operator record, so their storage is part of the
    // expected total as well as the key to the stores below.
    for (const ArrayDescriptor1 *flags :
         {&ops.has_outgoing_a, &ops.has_incoming_a, &ops.has_outgoing_b, &ops.has_incoming_b})
        t.add(*flags, "has_*");
    tally_stores<BoxExpansion>(t, ops.outgoing_a, ops.has_outgoing_a, "outgoing_a");
    tally_stores<BoxExpansion>(t, ops.incoming_a, ops.has_incoming_a, "incoming_a");
    tally_stores<BoxExpansion>(t, ops.outgoing_b, ops.has_outgoing_b, "outgoing_b");
    tally_stores<BoxExpansion>(t, ops.incoming_b, ops.has_incoming_b, "incoming_b");
    return t;
}

// The wave flags belong to the host's level table, not to the operator record. They decide which
// boxes are counted but are not counted themselves.
Tally tally(const FmmOperators &ops, const LevelTable &level) {
    Tally t;
    t.add(ops.ace_to_wave, "ace_to_wave");
    t.add(ops.wave_to_ace, "wave_to_ace");
    for (const ArrayDescriptor2 *unit :
         {&ops.unit_r, &ops.unit_x, &ops.unit_theta, &ops.unit_y, &ops.unit_phi, &ops.unit_z})
        t.add(*unit, "unit_*");
    tally_stores<BoxWaves>(t, ops.waves_1, level.wave_flag_1, "waves_1");
    tally_stores<BoxWaves>(t, ops.waves_2, level.wave_flag_2, "waves_2");
    tally_stores<BoxWaves>(t, ops.waves_3, level.wave_flag_3, "waves_3");
    tally_stores<BoxWaves>(t, ops.waves_4, level.wave_flag_4, "waves_4");
    return t;
}

// Top-level components only: element descriptors lie in freed memory now.
template <class Record>
auto released_check(const Record &filled, const Record &now) {
    // Both records are captured by reference and must outlive the returned check. The copy made
    // before the release tells which components held storage; its base addresses are stale by then
    // and are not used.
    return [&filled, &now](auto component, const char *name) {
        if (((filled.*component).flags & ACEOPS_FLAG_ALLOCATED) == 0) return;
        EXPECT_EQ((now.*component).base, nullptr) << name;
        EXPECT_EQ((now.*component).flags, released_flags) << name;
    };
}

// Root, its eight children on level 1, and the eight children of box 2 on
// level 2, which hold the items.
TreeShape small_tree() {
    TreeShape shape;
    shape.finest_level = 2;
    shape.level_count = 3;
    shape.box_edge = 0.5;
    const int root = shape.add_box(0, {0, 0, 0});
    // The three bits of o are the grid position: o = 5 gives (1, 0, 1).
    for (int o = 0; o < 8; ++o) shape.add_box(1, {o & 1, (o >> 1) & 1, (o >> 2) & 1});
    for (int o = 0; o < 8; ++o) {
        const int b = shape.add_box(2, {o & 1, (o >> 1) & 1, (o >> 2) & 1});
        // items_a runs 1, 2, 3, 1, 2, 3, 1, 2 and is never 0, while items_b alternates 0 and 1, so
        // half of these boxes hold no b items.
        shape.box(b).items_a = 1 + o % 3;
        shape.box(b).items_b = o % 2;
    }
    // These ranges rely on boxes being numbered from 1 in the order they were added: the root is
    // 1, level 1 is 2..9 and level 2 is 10..17. Adding boxes in another order means changing them
    // too.
    shape.box(root).first_child = 2;
    shape.box(root).last_child = 9;
    shape.box(2).first_child = 10;
    shape.box(2).last_child = 17;
    return shape;
}

// Unallocated components, as a Fortran host hands them over.
template <class R>
void clear(R &record) {
    // All bytes zero means a null base and a clear allocated bit in every descriptor, so tally
    // skips whatever set-up leaves untouched.
    std::memset(&record, 0, sizeof record);
}

// Compares with the earlier reading rather than with zero, so blocks that were live before the
// test do not matter.
void expect_balanced(const AceopsHostrtStatistics &before, const AceopsHostrtStatistics &after) {
    EXPECT_EQ(after.live_blocks, before.live_blocks);
    EXPECT_EQ(after.live_bytes, before.live_bytes);
    EXPECT_EQ(after.refused_releases, before.refused_releases)
        << "the library released a block the run time did not hand out";
}

TEST(StandinAbiTest, AceOperatorsComeFromTheRunTimeAndGoBack) {
    for (const char *method : {"          ", "TRELK     "}) {
        SCOPED_TRACE(method);
        HostRecords r;
        r.install(small_tree());
        clear(r.ace);
        // Must follow clear, which would wipe these values: levels 1 to 2, order 2.
        r.set_ace(1, 2, 2);
        r.set_method(method);
        AceopsHostrtStatistics before, set_up, released;
        // Read after the host's records are in place, so that only the library's calls fall
        // between the readings.
        aceops_hostrt_statistics(&before);
        ACE_ALGORITHM_1(&r.k, &r.geometry, &r.tree, &r.ace, r.method);
        aceops_hostrt_statistics(&set_up);
        // Order 2 has 3 * 4 * 5 / 6 = 10 terms.
        EXPECT_EQ(r.ace.term_count, 10);
        const Tally t = tally(r.ace);
        // The streamed message is evaluated only on failure, so front() is not called on an empty
        // list.
        EXPECT_TRUE(t.faults.empty()) << t.faults.front();
        EXPECT_EQ(set_up.live_blocks - before.live_blocks, t.blocks)
            << "work arrays left or blocks lost";
        EXPECT_EQ(set_up.live_bytes - before.live_bytes, t.bytes)
            << "sizes differ from the descriptors";

        // The copy has to be made before the release, which changes the flags that released_check
        // needs from it.
        const AceOperators filled = r.ace;
        ACE_ALGORITHM_3_1(&r.tree, &r.ace);
        aceops_hostrt_statistics(&released);
        expect_balanced(before, released);
        const auto check = released_check(filled, r.ace);
        check(&AceOperators::translations, "translations");
        check(&AceOperators::upward_shifts, "upward_shifts");
        check(&AceOperators::downward_shifts, "downward_shifts");
        check(&AceOperators::outgoing_a, "outgoing_a");
        check(&AceOperators::incoming_a, "incoming_a");
        check(&AceOperators::outgoing_b, "outgoing_b");
        check(&AceOperators::incoming_b, "incoming_b");
        check(&AceOperators::has_outgoing_a, "has_outgoing_a");
        check(&AceOperators::has_incoming_a, "has_incoming_a");
        check(&AceOperators::has_outgoing_b, "has_outgoing_b");
        check(&AceOperators::has_incoming_b, "has_incoming_b");
    }
}

TEST(StandinAbiTest, FmmOperatorsComeFromTheRunTimeAndGoBack) {
    HostRecords r;
    r.install(small_tree());
    clear(r.fmm);
    r.level.enabled = 1;
    r.level.fmm_level = 1;
    r.level.theta_count = 2;
    r.level.phi_count = 3;
    r.arena.vector(r.level.theta, 1, std::vector<double>{0.7, 2.1});
    r.arena.vector(r.level.phi, 1, std::vector<double>{0.0, 2.0, 4.0});
    // Indexed by level from 0: level 1 has 2 polar times 3 azimuthal nodes, which makes 6
    // directions.
    r.arena.vector(r.level.direction_count, 0, std::vector<int32_t>{0, 6, 0});
    // Boxes 2..9 form level 1; 2 is not exactly 1 and stores nothing.
    r.arena.vector(r.level.wave_flag_1, 2, std::vector<int32_t>{1, 0, 1, 0, 1, 0, 1, 0});
    // With no box indicated, waves_2 can add no more than its own array.
    r.arena.vector(r.level.wave_flag_2, 2, std::vector<int32_t>{0, 0, 0, 0, 0, 0, 0, 0});
    r.arena.vector(r.level.wave_flag_3, 2, std::vector<int32_t>{1, 1, 1, 1, 1, 1, 1, 1});
    // Only boxes 3, 5 and 9 hold exactly 1; boxes 2 and 6 hold 2 and must add no parts.
    r.arena.vector(r.level.wave_flag_4, 2, std::vector<int32_t>{2, 1, 0, 1, 2, 0, 0, 1});
    r.settings.enabled = 1;
    r.settings.order = 2;
    // Set by hand, and has to agree with the order above: 3 * 4 * 5 / 6 = 10.
    r.settings.term_count = 10;

    AceopsHostrtStatistics before, set_up, released;
    aceops_hostrt_statistics(&before);
    FMM_ACE_ALGORITHM_1(&r.k, &r.geometry, &r.tree, &r.level, &r.settings, &r.fmm);
    aceops_hostrt_statistics(&set_up);
    const Tally t = tally(r.fmm, r.level);
    EXPECT_TRUE(t.faults.empty()) << t.faults.front();
    EXPECT_EQ(set_up.live_blocks - before.live_blocks, t.blocks)
        << "work arrays left or blocks lost";
    EXPECT_EQ(set_up.live_bytes - before.live_bytes, t.bytes)
        << "sizes differ from the descriptors";

    const FmmOperators filled = r.fmm;
    // The level table is passed unchanged from set-up, because its wave flags say which boxes have
    // parts to give back.
    FMM_ACE_ALGORITHM_3(&r.tree, &r.level, &r.settings, &r.fmm);
    aceops_hostrt_statistics(&released);
    expect_balanced(before, released);
    const auto check = released_check(filled, r.fmm);
    check(&FmmOperators::ace_to_wave, "ace_to_wave");
    check(&FmmOperators::wave_to_ace, "wave_to_ace");
    check(&FmmOperators::unit_r, "unit_r");
    check(&FmmOperators::unit_x, "unit_x");
    check(&FmmOperators::unit_theta, "unit_theta");
    check(&FmmOperators::unit_y, "unit_y");
    check(&FmmOperators::unit_phi, "unit_phi");
    check(&FmmOperators::unit_z, "unit_z");
    check(&FmmOperators::waves_1, "waves_1");
    check(&FmmOperators::waves_2, "waves_2");
    check(&FmmOperators::waves_3, "waves_3");
    check(&FmmOperators::waves_4, "waves_4");
}

}  // namespace
