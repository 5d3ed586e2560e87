// ACE_ALGORITHM_1 as the run time sees it: the allocation sequence, the work
// tables and their release, the level range, the order and the method rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "ace_test_trees.h"

namespace aceops {
namespace {

using test::AceTest;
using test::block;
using test::HostRecords;
using test::Op;
using test::RecordingRuntime;
using test::RuntimeCall;
using test::TreeShape;

// Bytes the per-box phase allocates for stores whose elements are made in
// the given orders (outgoing A, outgoing B, incoming A, incoming B): per
// store, 216 bytes a box (a BoxExpansion is three rank-1 descriptors of nine
// words), 4 a box for its int32 flags, then 8 x terms for each of the three
// complex*8 vectors of every element made.
std::vector<uint64_t> per_box_sizes(uint64_t boxes, uint64_t terms,
                                    const std::vector<std::vector<int>> &made) {
    std::vector<uint64_t> sizes;
    for (const auto &elements : made) {
        sizes.push_back(216 * boxes);
        sizes.push_back(4 * boxes);
        for (std::size_t e = 0; e < 3 * elements.size(); ++e) sizes.push_back(8 * terms);
    }
    return sizes;
}

TEST_F(AceTest, SmallSetUpAllocatesInTheDocumentedSequence) {
    // P = 1, M = 0, levels 2..4, root level 0, three pairs at level 2.
    TreeShape shape = test::worked_tree();
    shape.near_width = 0;
    shape.pairs[2].push_back({1, 2});
    HostRecords r;
    r.install(shape);
    r.set_ace(2, 4, 1);
    set_up(r);

    // With N = T(1) = 4 terms, T(2P) = 10, V = 26 offsets for M = 0, and an
    // element of translations or of a shift array one rank-3 descriptor of
    // 15 words (120 bytes), in order:
    //   first_position, last_position int32 4 x (2P+1) = 12 each; position_table
    //   4 x (2P+1)^3 = 108; exponent_table 4 x T(2P) x 3 = 120; factorials
    //   real*8 8 x (4P+1) = 40;
    //   translations 3 levels x 120 = 360; op blocks complex*8 8 x N^2 x V = 3328
    //   at offset levels 4 and 3, 8 x N^2 x 3 pairs = 384 at pair-list level 2;
    //   derivative_buffer complex*16 16 x T(2P) = 160; x/y/z_powers 8 x (P+1) = 16
    //   each; monomials, up_weights, down_weights 8 x N = 32 each;
    //   upward_shifts 2 parent levels x 120 = 240, its blocks 8 x N^2 x 8 octants
    //   = 1024 at levels 3 and 2; downward_shifts the same.
    std::vector<uint64_t> expected = {12, 12, 108, 120, 40, 360, 3328, 3328, 384, 160,  16,
                                      16, 16, 32,  32,  32, 240, 1024, 1024, 240, 1024, 1024};
    const auto per_box = per_box_sizes(
        14, 4,
        {{7, 8, 3, 1}, {13, 6, 2}, {9, 10, 5, 2, 6, 11, 12, 13, 14}, {11, 4, 1, 3, 7, 8, 9, 10}});
    expected.insert(expected.end(), per_box.begin(), per_box.end());
    EXPECT_EQ(RecordingRuntime::allocation_sizes(), expected);

    const auto compares = RecordingRuntime::calls_of(Op::compare);
    ASSERT_EQ(compares.size(), 6u);
    for (const RuntimeCall &c : compares) {
        EXPECT_EQ(c.first, "          ");
        EXPECT_EQ(c.second, "TRELK");
        EXPECT_EQ(c.relation, 2);
    }

    // Local arrays: layout tables and factorials, derivative buffer, then the
    // shift tables; each allocation is checked for overflow first.
    std::vector<Op> kinds;
    for (const RuntimeCall &c : RecordingRuntime::calls())
        if (c.op == Op::allocate_local || c.op == Op::allocate_component) kinds.push_back(c.op);
    const Op L = Op::allocate_local, C = Op::allocate_component;
    const std::vector<Op> head = {L, L, L, L, L, C, C, C, C, L, L, L, L, L, L, L, C, C, C, C, C, C};
    ASSERT_GE(kinds.size(), head.size());
    EXPECT_EQ(std::vector<Op>(kinds.begin(), kinds.begin() + 22), head);
    EXPECT_TRUE(std::all_of(kinds.begin() + 22, kinds.end(), [&](Op op) { return op == C; }));
    const auto &calls = RecordingRuntime::calls();
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].op == Op::allocate_local || calls[i].op == Op::allocate_component) {
            EXPECT_TRUE(i > 0 && calls[i - 1].op == Op::check_overflow) << i;
        }
    }
}

TEST_F(AceTest, WorkTablesAreReleasedLastInTheirOrder) {
    HostRecords r;
    r.install(test::worked_tree());
    r.set_ace(2, 4, 1);
    set_up(r);
    std::vector<const void *> locals;  // in allocation order
    for (const RuntimeCall &c : RecordingRuntime::calls_of(Op::allocate_local))
        locals.push_back(c.base);
    ASSERT_EQ(locals.size(), 12u);
    // Allocated: first_position, last_position, position_table, exponent_table,
    // factorials, derivative_buffer, x/y/z_powers, monomials, up/down_weights.
    const std::size_t release_order[] = {0, 1, 2, 3, 6, 7, 8, 5, 9, 10, 11, 4};
    const auto &calls = RecordingRuntime::calls();
    ASSERT_GE(calls.size(), 12u);
    for (std::size_t j = 0; j < 12; ++j) {
        const RuntimeCall &c = calls[calls.size() - 12 + j];
        EXPECT_EQ(c.op, Op::release) << j;
        EXPECT_EQ(c.base, locals[release_order[j]]) << j;
        EXPECT_EQ(c.result, 0) << j;
    }
    EXPECT_EQ(RecordingRuntime::calls_of(Op::release).size(), 12u)
        << "set-up frees only its work tables";
}

TEST_F(AceTest, RecordComponentsCarryTheirDescriptorWords) {
    TreeShape shape = test::worked_tree();
    shape.near_width = 0;
    shape.first_pair_number = 3;  // level 2 pairs are 3..4
    HostRecords r;
    r.install(shape);
    r.set_ace(2, 4, 1);
    set_up(r);
    EXPECT_EQ(r.ace.term_count, 4);
    struct Dim {
        int64_t extent, stride, lower;
    };
    auto expect_words = [](const auto &d, int64_t element_length, std::vector<Dim> dims,
                           const char *what) {
        EXPECT_EQ(d.flags, 0x40000005u) << what;
        EXPECT_EQ(d.offset, 0) << what;
        EXPECT_EQ(d.element_length, element_length) << what;
        EXPECT_EQ(d.rank, static_cast<int64_t>(dims.size())) << what;
        for (std::size_t i = 0; i < dims.size(); ++i) {
            EXPECT_EQ(d.dim[i].extent, dims[i].extent) << what << " dim " << i;
            EXPECT_EQ(d.dim[i].stride, dims[i].stride) << what << " dim " << i;
            EXPECT_EQ(d.dim[i].lower, dims[i].lower) << what << " dim " << i;
        }
    };
    expect_words(r.ace.translations, 120, {{3, 120, 2}}, "translations");
    expect_words(r.ace.upward_shifts, 120, {{2, 120, 2}}, "upward_shifts");
    expect_words(r.ace.downward_shifts, 120, {{2, 120, 2}}, "downward_shifts");
    expect_words(block(r.ace.translations, 2), 8, {{4, 8, 1}, {4, 32, 1}, {2, 128, 3}},
                 "pair level");
    for (int l : {3, 4})
        expect_words(block(r.ace.translations, l), 8, {{4, 8, 1}, {4, 32, 1}, {26, 128, 1}},
                     "offset level");
    for (int l : {2, 3}) {
        expect_words(block(r.ace.upward_shifts, l), 8, {{4, 8, 1}, {4, 32, 1}, {8, 128, 0}}, "up");
        expect_words(block(r.ace.downward_shifts, l), 8, {{4, 8, 1}, {4, 32, 1}, {8, 128, 0}},
                     "down");
    }
    for (const ArrayDescriptor1 *d :
         {&r.ace.outgoing_a, &r.ace.outgoing_b, &r.ace.incoming_a, &r.ace.incoming_b})
        expect_words(*d, 216, {{14, 216, 1}}, "store");
    for (const ArrayDescriptor1 *d : {&r.ace.has_outgoing_a, &r.ace.has_outgoing_b,
                                      &r.ace.has_incoming_a, &r.ace.has_incoming_b})
        expect_words(*d, 4, {{14, 4, 1}}, "flags");
    const BoxExpansion &e = test::at<BoxExpansion>(r.ace.outgoing_a, 7);
    for (const ArrayDescriptor1 *part : {&e.part1, &e.part2, &e.part3})
        expect_words(*part, 8, {{4, 8, 1}}, "part");
}

// Sizes of the local work tables and the shapes of the level arrays for
// orders and level ranges at the edges.
TEST_F(AceTest, OrdersAndLevelRangesAtTheEdges) {
    struct Case {
        int32_t order, first, last;
        int32_t terms;
        std::vector<uint64_t> local_sizes;  // in allocation order
        int64_t translations, shifts;       // outer extents
        int64_t op_allocations;             // op components made
    };
    const std::vector<uint64_t> empty(12, 0);
    // P = 0: (0:0) tables, (1:1, 1:3), factorials (0:0), buffer (1:1),
    // powers (0:0), monomials and weights (1:1).
    const std::vector<uint64_t> order0 = {4, 4, 4, 12, 8, 16, 8, 8, 8, 8, 8, 8};
    const Case cases[] = {
        {0, 2, 4, 1, order0, 3, 2, 3 + 2 + 2},
        {-1, 2, 4, 0, empty, 3, 2, 7},
        {-7, 2, 4, 0, empty, 3, 2, 7},
        {INT32_MIN, 2, 4, 0, empty, 3, 2, 7},
        // Orders whose 32-bit layout would overflow build like a negative one.
        {1001, 2, 4, 0, empty, 3, 2, 7},
        {INT32_MAX, 2, 4, 0, empty, 3, 2, 7},
        {0, 3, 3, 1, order0, 1, 0, 1},  // L = F: one translation block, no shift
        {0, 4, 2, 1, order0, 0, 0, 0},  // L < F: nothing per level
    };
    for (const Case &c : cases) {
        RecordingRuntime::reset();
        TreeShape shape = test::worked_tree();
        shape.near_width = 0;
        HostRecords r;
        r.install(shape);
        r.set_ace(c.first, c.last, c.order);
        set_up(r);
        const std::string what = "P " + std::to_string(c.order) + " levels " +
                                 std::to_string(c.first) + ".." + std::to_string(c.last);
        EXPECT_EQ(r.ace.term_count, c.terms) << what;
        std::vector<uint64_t> locals;
        for (const RuntimeCall &call : RecordingRuntime::calls_of(Op::allocate_local))
            locals.push_back(call.size);
        EXPECT_EQ(locals, c.local_sizes) << what;
        EXPECT_EQ(r.ace.translations.dim[0].extent, c.translations) << what;
        EXPECT_EQ(r.ace.upward_shifts.dim[0].extent, c.shifts) << what;
        EXPECT_EQ(r.ace.downward_shifts.dim[0].extent, c.shifts) << what;
        // Rank-3 record components are the op blocks.
        int64_t ops = 0;
        const auto &calls = RecordingRuntime::calls();
        for (std::size_t i = 0; i + 1 < calls.size(); ++i) {
            if (calls[i].op != Op::check_overflow || calls[i].factors.size() != 4) continue;
            if (calls[i + 1].op != Op::allocate_component) continue;
            ++ops;
            EXPECT_TRUE(c.terms != 0 || calls[i].size == 0) << what << ": empty op blocks";
        }
        EXPECT_EQ(ops, c.op_allocations) << what;
        for (int64_t l = c.first; l < c.first + c.translations; ++l) {
            const ArrayDescriptor3 &op = block(r.ace.translations, l);
            EXPECT_EQ(op.dim[0].extent, c.terms) << what;
            EXPECT_EQ(op.dim[1].extent, c.terms) << what;
            EXPECT_EQ(op.dim[2].extent, l == 2 ? 2 : 26) << what;
        }
        for (int64_t l = c.first; l < c.first + c.shifts; ++l)
            EXPECT_EQ(block(r.ace.upward_shifts, l).dim[2].extent, 8) << what;
        if (c.last < c.first) {
            EXPECT_EQ(r.ace.outgoing_a.dim[0].extent, 0) << what;
        }
    }
}

TEST_F(AceTest, MethodAndRootLevelChooseThePairListLevels) {
    struct Case {
        const char *method;
        int32_t root_level;
        std::vector<int> pair_levels;  // among 2..4
    };
    const Case cases[] = {
        {"          ", 0, {2}}, {"TRELK", 0, {2}},  // both reasons, the same
        {"TRELK", 5, {2}},      {"          ", 5, {}}, {"trelk", 5, {}},
        {" TRELK", 5, {}},      {"TRELKX", 5, {}},     {"TRELK    .", 5, {}},
        {"          ", 1, {3}}, {"TRELK", 1, {2, 3}},  {"          ", 2, {4}},
    };
    for (const Case &c : cases) {
        RecordingRuntime::reset();
        TreeShape shape = test::worked_tree();
        shape.near_width = 0;
        shape.root_level = c.root_level;
        HostRecords r;
        r.install(shape);
        r.set_method(c.method);
        r.set_ace(2, 4, 0);
        set_up(r);
        const int64_t first_pair[] = {1, 3, 6}, pair_count[] = {2, 3, 4};  // levels 2, 3, 4
        for (int l = 2; l <= 4; ++l) {
            const bool listed =
                std::find(c.pair_levels.begin(), c.pair_levels.end(), l) != c.pair_levels.end();
            const ArrayDescriptor3 &op = block(r.ace.translations, l);
            const std::string what = std::string("'") + c.method + "' root " +
                                     std::to_string(c.root_level) + " level " + std::to_string(l);
            EXPECT_EQ(op.dim[2].lower, listed ? first_pair[l - 2] : 1) << what;
            EXPECT_EQ(op.dim[2].extent, listed ? pair_count[l - 2] : 26) << what;
        }
        EXPECT_EQ(RecordingRuntime::calls_of(Op::compare).size(), 6u);
    }
}

TEST_F(AceTest, TranslationBlocksHoldNoFillerAfterSetUp) {
    // Every entry of every slice is written: no run-time poison survives.
    HostRecords r;
    TreeShape shape = test::worked_tree();
    r.install(shape);
    r.set_ace(2, 3, 1);  // level 3 with the 316 offsets of M = 1
    set_up(r);
    for (int l = 2; l <= 3; ++l) {
        const ArrayDescriptor3 &op = block(r.ace.translations, l);
        const auto *bytes = static_cast<const uint32_t *>(op.base);
        const std::size_t words = static_cast<std::size_t>(2 * 16 * op.dim[2].extent);
        std::size_t poisoned = 0;
        for (std::size_t i = 0; i < words; ++i) poisoned += bytes[i] == 0xA5A5A5A5u;
        EXPECT_EQ(poisoned, 0u) << l;
    }
}

}  // namespace
}  // namespace aceops
