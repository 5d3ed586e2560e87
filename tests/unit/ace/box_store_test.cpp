// Per-box stores: which boxes get elements, in which order they are made,
// and what set-up leaves in them.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "ace_test_trees.h"

namespace aceops {
namespace {

using test::AceTest;
using test::at;
using test::HostRecords;
using test::Op;
using test::RecordingRuntime;
using test::TreeShape;

struct Family {
    const char *name;
    ArrayDescriptor1 AceOperators::*store;
    ArrayDescriptor1 AceOperators::*flags;
};
// In the order the stores are built.
const Family families[] = {
    {"outgoing_a", &AceOperators::outgoing_a, &AceOperators::has_outgoing_a},
    {"outgoing_b", &AceOperators::outgoing_b, &AceOperators::has_outgoing_b},
    {"incoming_a", &AceOperators::incoming_a, &AceOperators::has_incoming_a},
    {"incoming_b", &AceOperators::incoming_b, &AceOperators::has_incoming_b},
};

using Made = std::vector<std::pair<std::string, int>>;  // (store, box) in order of making

// The elements in the order their first vector was allocated, read back from
// the run time's record and the element descriptors.
Made made_in_order(const HostRecords &r) {
    std::map<const void *, std::pair<std::string, int>> owner;
    for (const Family &f : families) {
        const ArrayDescriptor1 &flags = r.ace.*f.flags;
        for (int64_t b = flags.dim[0].lower; b < flags.dim[0].lower + flags.dim[0].extent; ++b)
            if (at<int32_t>(flags, b) == 1)
                owner[at<BoxExpansion>(r.ace.*f.store, b).part1.base] = {f.name,
                                                                         static_cast<int>(b)};
    }
    Made made;
    for (const auto &call : RecordingRuntime::calls_of(Op::allocate_component)) {
        const auto found = owner.find(call.base);
        if (found != owner.end()) made.push_back(found->second);
    }
    return made;
}

Made expected_order(const std::vector<std::vector<int>> &boxes) {
    Made made;
    for (std::size_t f = 0; f < 4; ++f)
        for (int b : boxes[f]) made.push_back({families[f].name, b});
    return made;
}

// Flags are 0 or 1; made elements hold three zeroed vectors of N entries;
// the storage of the others is not written at all.
void expect_store_contents(const HostRecords &r, int64_t terms) {
    for (const Family &f : families) {
        const ArrayDescriptor1 &flags = r.ace.*f.flags;
        for (int64_t b = flags.dim[0].lower; b < flags.dim[0].lower + flags.dim[0].extent; ++b) {
            const int32_t flag = at<int32_t>(flags, b);
            ASSERT_TRUE(flag == 0 || flag == 1) << f.name << " " << b;
            const BoxExpansion &e = at<BoxExpansion>(r.ace.*f.store, b);
            if (flag == 0) {
                const auto *bytes = reinterpret_cast<const unsigned char *>(&e);
                EXPECT_TRUE(
                    std::all_of(bytes, bytes + sizeof e, [](unsigned char c) { return c == 0xA5; }))
                    << f.name << " " << b << " was written";
                continue;
            }
            for (const ArrayDescriptor1 *part : {&e.part1, &e.part2, &e.part3}) {
                EXPECT_EQ(part->dim[0].extent, terms);
                const auto *bytes = static_cast<const unsigned char *>(part->base);
                EXPECT_TRUE(
                    std::all_of(bytes, bytes + 8 * terms, [](unsigned char c) { return c == 0; }))
                    << f.name << " " << b;
            }
        }
    }
}

TEST_F(AceTest, WorkedTreeFlagsAndTheOrderElementsAreMade) {
    struct Case {
        int first, last;
        int64_t lo, boxes;
        std::vector<std::vector<int>> made;  // per store, in order of making
    };
    const Case cases[] = {
        {2,
         4,
         1,
         14,
         {{7, 8, 3, 1}, {13, 6, 2}, {9, 10, 5, 2, 6, 11, 12, 13, 14}, {11, 4, 1, 3, 7, 8, 9, 10}}},
        {3, 3, 3, 4, {{3}, {6}, {5}, {4}}},
    };
    for (const Case &c : cases) {
        RecordingRuntime::reset();
        HostRecords r;
        r.install(test::worked_tree());
        r.set_ace(c.first, c.last, 1);
        set_up(r);
        EXPECT_EQ(made_in_order(r), expected_order(c.made)) << c.first << ".." << c.last;
        for (std::size_t f = 0; f < 4; ++f) {
            const ArrayDescriptor1 &flags = r.ace.*families[f].flags;
            ASSERT_EQ(flags.dim[0].lower, c.lo);
            ASSERT_EQ(flags.dim[0].extent, c.boxes);
            const std::set<int> set(c.made[f].begin(), c.made[f].end());
            for (int64_t b = c.lo; b < c.lo + c.boxes; ++b)
                EXPECT_EQ(at<int32_t>(flags, b), set.count(static_cast<int>(b)) ? 1 : 0)
                    << families[f].name << " box " << b;
        }
        expect_store_contents(r, 4);
    }
}

TEST_F(AceTest, SelectionEdges) {
    // Level 2 only: box 1 receives from 2, 3 and 4, which hold A items; box 5
    // receives from 6, which holds only B items; box 7 holds a single A item
    // (first = last); box 8 an empty range (first = last + 1).
    TreeShape shape;
    shape.root_level = 0;
    for (int i = 0; i < 8; ++i) shape.add_box(2, {i, 0, 0});
    for (int b : {2, 3, 4}) shape.box(b).items_a = 3;
    shape.box(6).items_b = 2;
    shape.box(7).items_a = 1;
    shape.box(8).items_a = 0;
    shape.pairs[2] = {{1, 2}, {1, 3}, {1, 4}, {5, 6}};
    for (int order : {1, -1}) {  // N = 4, and N = 0: elements with empty vectors
        RecordingRuntime::reset();
        HostRecords r;
        r.install(shape);
        r.set_ace(2, 2, order);
        set_up(r);
        EXPECT_EQ(made_in_order(r), expected_order({{2, 3, 4, 7}, {6}, {1}, {5}})) << order;
        expect_store_contents(r, order == 1 ? 4 : 0);
    }
}

TEST_F(AceTest, EmptyLevelRangeStillAllocatesTheStores) {
    HostRecords r;
    r.install(test::worked_tree());
    r.set_ace(4, 2, 1);  // boxes first_box(4) .. last_box(2) = 7 .. 2
    set_up(r);
    for (const Family &f : families) {
        for (const ArrayDescriptor1 *d : {&(r.ace.*f.store), &(r.ace.*f.flags)}) {
            EXPECT_EQ(d->flags, 0x40000005u) << f.name;
            EXPECT_EQ(d->dim[0].extent, 0) << f.name;
            EXPECT_EQ(d->dim[0].lower, 7) << f.name;
        }
    }
    EXPECT_TRUE(made_in_order(r).empty());
}

TEST_F(AceTest, ABoxListedUnderTwoLevelsGetsOneElement) {
    // Level 0 holds boxes 1..2 and level 1 boxes 2..3: box 2 is visited
    // twice by each selection but built once, so release returns every block.
    TreeShape shape;
    shape.root_level = -2;
    shape.finest_level = 1;
    shape.level_count = 2;
    for (int b = 1; b <= 3; ++b) shape.add_box(b == 1 ? 0 : 1, {b, 0, 0});
    for (int b = 1; b <= 3; ++b) shape.box(b).items_a = shape.box(b).items_b = 1;
    HostRecords r;
    r.install(shape);
    // Box 2 also closes level 0 in first_box / last_box.
    r.arena.vector<int32_t>(r.tree.first_box, 0, {1, 2});
    r.arena.vector<int32_t>(r.tree.last_box, 0, {2, 3});
    r.set_ace(0, 1, 1);
    set_up(r);
    EXPECT_EQ(made_in_order(r), expected_order({{2, 3, 1}, {2, 3, 1}, {}, {}}));
    release(r);
    EXPECT_EQ(RecordingRuntime::live_blocks(), 0u);
}

}  // namespace
}  // namespace aceops
