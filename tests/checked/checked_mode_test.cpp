// Checked mode (ACEOPS_CHECK=1): each kind of broken guarantee ends the call
// with one line naming the entry point, record, field and index, and status
// 65, before anything is allocated. Valid records pass it unchanged, and
// without the variable none of it runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "checked_records.h"
#include "entry/environment.h"
#include "output_bytes.h"

namespace aceops {
namespace {

using entry::CheckMode;
using test::call;
using test::cell;
using test::CheckedModeTest;
using test::Entry;
using test::HostRecords;
using test::install;
using test::literal;
using test::name_of;
using test::RecordingRuntime;
using test::RuntimeCall;

TEST_F(CheckedModeTest, ModeFollowsTheVariableOnEveryCall) {
    struct Case {
        const char *value;  // null: unset
        CheckMode mode;
    };
    const Case cases[] = {{nullptr, CheckMode::standard},  {"1", CheckMode::checked},
                          {"only", CheckMode::check_only}, {"Only", CheckMode::standard},
                          {"0", CheckMode::silent},        {"", CheckMode::standard},
                          {"2", CheckMode::standard},      {"01", CheckMode::standard},
                          {"1 ", CheckMode::standard},     {"yes", CheckMode::standard}};
    for (const Case &c : cases) {
        if (c.value == nullptr)
            unsetenv("ACEOPS_CHECK");
        else
            setenv("ACEOPS_CHECK", c.value, 1);
        EXPECT_EQ(entry::check_mode(), c.mode) << (c.value ? c.value : "unset");
    }
}

TEST_F(CheckedModeTest, EveryKindOfBrokenGuaranteeStopsWithOneLine) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        Entry entry;
        std::function<void(HostRecords &)> breaks;
        std::string line;    // the start of the line after "aceops: <entry point>: "
        bool whole = false;  // the whole line
    };
    const Case cases[] = {
        // ACE set-up: scalars.
        {Entry::ace_setup, [](HostRecords &r) { r.ace.order = 16; },
         "AceOperators.order = 16: above 15"},
        {Entry::ace_setup, [&](HostRecords &r) { r.k = nan; },
         "k (first argument) = nan: the wavenumber must be finite"},
        {Entry::ace_setup, [](HostRecords &r) { r.geometry.box_edge = 0; },
         "TreeGeometry.box_edge = 0: must be finite and positive"},
        {Entry::ace_setup, [](HostRecords &r) { r.ace.last_level = 5; },
         "AceOperators.last_level = 5: finer than TreeGeometry.finest_level = 4"},
        {Entry::ace_setup, [](HostRecords &r) { r.geometry.finest_level = 33; },
         "AceOperators.first_level = 2: 31 levels above TreeGeometry.finest_level = 33"},
        {Entry::ace_setup, [](HostRecords &r) { r.geometry.near_width = -1; },
         "TreeGeometry.near_width = -1: must be 0..16"},
        {Entry::ace_setup, [](HostRecords &r) { r.geometry.near_width = 17; },
         "TreeGeometry.near_width = 17: must be 0..16"},
        // Levels inside the level-indexed arrays (levels 0..5 described).
        {Entry::ace_setup, [](HostRecords &r) { r.tree.first_box.dim[0].extent = 3; },
         "BoxRanges.first_box(4): index outside the array's bounds 0..2"},
        {Entry::ace_setup, [](HostRecords &r) { r.tree.last_box.base = nullptr; },
         "BoxRanges.last_box(4): the array's base address is null"},
        {Entry::ace_setup, [](HostRecords &r) { r.tree.first_pair.dim[0].lower = 3; },
         "BoxRanges.first_pair(2): index outside the array's bounds 3..8"},
        {Entry::ace_setup, [](HostRecords &r) { r.tree.last_pair.dim[0].extent = 0; },
         "BoxRanges.last_pair(2): index outside the array's bounds none (extent 0)"},
        // The levels' box runs.
        {Entry::ace_setup, [](HostRecords &r) { cell(r.tree.first_box, 3) = 2; },
         "BoxRanges.first_box(3) = 2: level 3's boxes 2..6 overlap or precede level 2's"},
        {Entry::ace_setup,
         [](HostRecords &r) {
             cell(r.tree.first_box, 2) = 5;  // an empty level 2 opens the range at 5
             cell(r.tree.last_box, 2) = 4;
         },
         "BoxRanges.first_box(3) = 3: level 3's boxes lie outside the box range "
         "first_box(first_level)..last_box(last_level) = 5..14"},
        // Boxes inside the box-indexed arrays; children in the next level.
        {Entry::ace_setup, [](HostRecords &r) { r.tree.first_item_b.dim[0].extent = 13; },
         "BoxRanges.first_item_b(14): index outside the array's bounds 1..13"},
        {Entry::ace_setup, [](HostRecords &r) { r.tree.last_item_a.base = nullptr; },
         "BoxRanges.last_item_a(1): the array's base address is null"},
        {Entry::ace_setup, [](HostRecords &r) { r.tree.first_descendant.dim[1].extent = 4; },
         "BoxRanges.first_descendant(3, 4): index in dimension 2 outside the array's bounds 0..3"},
        {Entry::ace_setup, [](HostRecords &r) { r.tree.last_descendant.dim[0].extent = 5; },
         "BoxRanges.last_descendant(6, 4): index in dimension 1 outside the array's bounds 1..5"},
        {Entry::ace_setup, [](HostRecords &r) { cell(r.tree.first_descendant, 2, 3) = 2; },
         "BoxRanges.first_descendant(2, 3) = 2: the children 2..6 of box 2 (level 2) are not "
         "boxes of level 3 (boxes 3..6)"},
        {Entry::ace_setup, [](HostRecords &r) { cell(r.tree.last_descendant, 6, 4) = 15; },
         "BoxRanges.last_descendant(6, 4) = 15: the children 13..15 of box 6 (level 3)"},
        // Each box of level 4 is the child of exactly one box of level 3.
        {Entry::ace_setup, [](HostRecords &r) { cell(r.tree.first_descendant, 4, 4) = 7; },
         "BoxRanges.first_descendant(4, 4) = 7: the children 7..10 of box 4 (level 3) overlap the "
         "children 7..8 of box 3"},
        // The last box of level 4 loses its parent: no run of children reaches it.
        {Entry::ace_setup, [](HostRecords &r) { cell(r.tree.last_descendant, 6, 4) = 13; },
         "BoxRanges.first_box(4)..last_box(4) = 7..14: box 14 of level 4 is the child of no box of "
         "level 3"},
        // By-level arrays declared (6) where the levels are 0..5: every level
        // the library reads is then the host's level above it.
        {Entry::ace_setup,
         [](HostRecords &r) {
             for (ArrayDescriptor1 *d :
                  {&r.tree.first_box, &r.tree.last_box, &r.tree.first_pair, &r.tree.last_pair})
                 d->dim[0].lower += 1;
         },
         "BoxRanges.first_box(3)..last_box(3) = 1..2: box 1 of level 3 is the child of no box of "
         "level 2 (it has none); every box below the first level has one parent"},
        // The same shift with a child table by box alone (a level stride of 0),
        // on levels 3..4: each level is consistently the one above, but the
        // finest level's boxes then have children.
        {Entry::ace_setup,
         [](HostRecords &r) {
             std::vector<int32_t> first(14, 1), last(14, 0);
             for (int box = 1; box <= 6; ++box) {
                 first[static_cast<std::size_t>(box - 1)] =
                     box <= 2 ? 3 + 2 * (box - 1) : 7 + 2 * (box - 3);
                 last[static_cast<std::size_t>(box - 1)] =
                     first[static_cast<std::size_t>(box - 1)] + 1;
             }
             for (auto [d, values] : {std::pair{&r.tree.first_descendant, first},
                                      std::pair{&r.tree.last_descendant, last}}) {
                 r.arena.matrix(*d, 1, 0, 14, values);
                 d->dim[1] = {int64_t{1} << 32, 0, INT32_MIN};
             }
             for (ArrayDescriptor1 *d :
                  {&r.tree.first_box, &r.tree.last_box, &r.tree.first_pair, &r.tree.last_pair})
                 d->dim[0].lower += 1;
             r.set_ace(3, 4, 1);
         },
         "BoxRanges.first_descendant(3, 5)..last_descendant(3, 5) = 7..8: box 3 of level 4 = "
         "TreeGeometry.finest_level has children; the finest level's boxes have none"},
        // A child table by box alone in which a box of the finest level has
        // one child.
        {Entry::ace_setup,
         [](HostRecords &r) {
             for (ArrayDescriptor2 *d : {&r.tree.first_descendant, &r.tree.last_descendant}) {
                 std::vector<int32_t> by_box(14);
                 for (int box = 1; box <= 14; ++box)
                     by_box[static_cast<std::size_t>(box - 1)] =
                         box <= 6                        ? cell(*d, box, box <= 2 ? 3 : 4)
                         : box == 7                      ? 9
                         : d == &r.tree.first_descendant ? 1
                                                         : 0;
                 r.arena.matrix(*d, 1, 0, 14, by_box);
                 d->dim[1] = {int64_t{1} << 32, 0, INT32_MIN};
             }
         },
         "BoxRanges.first_descendant(7, 5)..last_descendant(7, 5) = 9..9: box 7 of level 4 = "
         "TreeGeometry.finest_level has children"},
        {Entry::ace_setup,
         [](HostRecords &r) {
             cell(r.tree.first_descendant, 6, 4) = 14;  // box 13 loses its parent
         },
         "BoxRanges.first_box(4)..last_box(4) = 7..14: box 13 of level 4 is the child of no box of "
         "level 3 (boxes 3..6, children first_descendant(b, 4)..last_descendant(b, 4))"},
        // Element lengths and ranks against the fields' types: a real*8 array
        // described as an item array, a matrix described as a vector.
        {Entry::ace_setup, [](HostRecords &r) { r.tree.last_item_a.element_length = 8; },
         "BoxRanges.last_item_a: element length 8 in the descriptor, but the field holds int32 "
         "elements of 4 bytes: the descriptor shows an array of another type; describe the "
         "field's own integer array"},
        {Entry::ace_setup, [](HostRecords &r) { r.tree.pair_boxes.rank = 1; },
         "BoxRanges.pair_boxes: rank 1 in the descriptor, but the field is a rank-2 array"},
        // pair_boxes kept as pairs(1..2, pair) and described as it lies: the
        // pairs of level 3 fall outside its first dimension.
        {Entry::ace_setup,
         [](HostRecords &r) {
             std::vector<int32_t> by_side_then_pair(18);
             for (int j = 1; j <= 9; ++j)
                 for (int side = 1; side <= 2; ++side)
                     by_side_then_pair[static_cast<std::size_t>(2 * (j - 1) + side - 1)] =
                         cell(r.tree.pair_boxes, j, side);
             ArrayDescriptor1 storage;
             r.arena.vector(storage, 1, by_side_then_pair);
             r.tree.pair_boxes.base = storage.base;
             r.tree.pair_boxes.dim[0] = {2, 4, 1};
             r.tree.pair_boxes.dim[1] = {9, 8, 1};
         },
         "BoxRanges.pair_boxes(3, 1): index in dimension 1 outside the array's bounds 1..2; the "
         "pairs first_pair(3)..last_pair(3) = 3..5 are read, each with its two boxes (1..2); "
         "BoxRanges.pair_boxes looks transposed: described as (2, 9), its first indices 3..5 lie "
         "in its second dimension, as a (2, n) matrix described as (n, 2) does: describe it with "
         "describe_transposed in Fortran, or in C swap the byte strides of its two dimensions"},
        // Grid positions kept as (3, n) and described as it lies, from
        // Fortran (extents (3, 5)) and from C (extents (5, 3), strides of the
        // (3, 5) matrix): out of bounds, or two boxes at one position.
        {Entry::ace_setup,
         [](HostRecords &r) {
             test::install_transposed_grid(r, {3, 5});
             r.clear_ace_components();
         },
         "TreeGeometry.box_coordinates(4, 1): index in dimension 1 outside the array's bounds "
         "1..3; BoxRanges.coordinate_row(4) = 4 is read as a row of box_coordinates, axes 1..3; "
         "TreeGeometry.box_coordinates looks transposed: described as (3, 5), its first indices "
         "1..5 lie in its second dimension, as a (3, n) matrix described as (n, 3) does: describe "
         "it with describe_transposed in Fortran, or in C swap the byte strides of its two "
         "dimensions"},
        {Entry::ace_setup,
         [](HostRecords &r) {
             test::install_transposed_grid(r, {5, 3});
             r.clear_ace_components();
         },
         "BoxRanges.pair_boxes(3, 1..2) = (2, 5): both boxes lie at grid position (0, 0, 0) of "
         "pair-list level 3, a translation vector of length 0; list only pairs of boxes at "
         "distinct positions; TreeGeometry.box_coordinates looks transposed: its first index "
         "1..5, 4 bytes apart, runs into its next column 12 bytes on, as a (3, n) matrix "
         "described as (n, 3) does: describe it with describe_transposed in Fortran"},
        // Pairs inside pair_boxes (pairs 1..9), their boxes in the range.
        {Entry::ace_setup, [](HostRecords &r) { cell(r.tree.last_pair, 4) = 10; },
         "BoxRanges.pair_boxes(10, 2): index in dimension 1 outside the array's bounds 1..9; the "
         "pairs first_pair(4)..last_pair(4) = 6..10 are read, each with its two boxes (1..2)"},
        {Entry::ace_setup, [](HostRecords &r) { r.tree.pair_boxes.dim[1].extent = 1; },
         "BoxRanges.pair_boxes(2, 2): index in dimension 2 outside the array's bounds 1..1"},
        {Entry::ace_setup, [](HostRecords &r) { cell(r.tree.pair_boxes, 3, 2) = 15; },
         "BoxRanges.pair_boxes(3, 2) = 15: outside the box range 1..14"},
        // A level-3 box in a level-2 pair.
        {Entry::ace_setup, [](HostRecords &r) { cell(r.tree.pair_boxes, 1, 2) = 3; },
         "BoxRanges.pair_boxes(1, 2) = 3: not a box of level 2 (boxes 1..2); a pair of level 2 "
         "joins two boxes of that level"},
        {Entry::ace_setup, [](HostRecords &r) { cell(r.tree.pair_boxes, 9, 1) = 6; },
         "BoxRanges.pair_boxes(9, 1) = 6: not a box of level 4 (boxes 7..14)"},
        // Grid positions, read at the pair-list level 2.
        {Entry::ace_setup, [](HostRecords &r) { r.tree.coordinate_row.dim[0].extent = 13; },
         "BoxRanges.coordinate_row(14): index outside the array's bounds 1..13"},
        // A row beyond the array, which no orientation mends: the line says
        // nothing of one.
        {Entry::ace_setup, [](HostRecords &r) { cell(r.tree.coordinate_row, 2) = 99; },
         "TreeGeometry.box_coordinates(99, 1): index in dimension 1 outside the array's bounds "
         "1..14; BoxRanges.coordinate_row(2) = 99 is read as a row of box_coordinates, axes 1..3",
         true},
        {Entry::ace_setup, [](HostRecords &r) { r.geometry.box_coordinates.dim[1].extent = 2; },
         "TreeGeometry.box_coordinates(14, 3): index in dimension 2 outside the array's bounds "
         "1..2"},
        {Entry::ace_setup,
         [](HostRecords &r) { cell(r.tree.coordinate_row, 2) = cell(r.tree.coordinate_row, 1); },
         "BoxRanges.pair_boxes(1, 1..2) = (1, 2): both boxes lie at grid position (0, 0, 0) of "
         "pair-list level 2"},
        // The keyword makes level 3 a pair-list level, whose first pair (3, 5)
        // then joins two boxes at one position.
        {Entry::ace_setup,
         [](HostRecords &r) {
             r.ace.first_level = 3;
             r.set_method("TRELK");
             cell(r.tree.coordinate_row, 5) = cell(r.tree.coordinate_row, 3);
         },
         "BoxRanges.pair_boxes(3, 1..2) = (3, 5): both boxes lie at grid position (0, 0, 0) of "
         "pair-list level 3"},
        // The keyword on level 2, a pair-list level for both reasons: level 3
        // is still an offset level, whose near width is read.
        {Entry::ace_setup,
         [](HostRecords &r) {
             r.set_ace(2, 3, 1);
             r.set_method("TRELK");
             r.geometry.near_width = 17;
         },
         "TreeGeometry.near_width = 17: must be 0..16"},
        // A record still set up: this set-up would lose its blocks.
        {Entry::ace_setup,
         [](HostRecords &r) {
             r.ace.incoming_b.base = &r;
             r.ace.incoming_b.flags = 0x40000005;
         },
         "AceOperators.incoming_b is still allocated (flags word 0x40000005): this set-up would "
         "write it afresh and lose its storage; release the record with ACE_ALGORITHM_3_1 first"},
        // ACE release: the level range readable.
        {Entry::ace_release, [](HostRecords &r) { r.tree.first_box.base = nullptr; },
         "BoxRanges.first_box(2): the array's base address is null"},
        {Entry::ace_release, [](HostRecords &r) { r.tree.last_box.dim[0].extent = 4; },
         "BoxRanges.last_box(4): index outside the array's bounds 0..3"},
        {Entry::ace_release, [](HostRecords &r) { r.tree.first_box.element_length = 8; },
         "BoxRanges.first_box: element length 8 in the descriptor, but the field holds int32"},
        // Hybrid set-up (FMM level 3, levels 1..5 described, boxes 7..14).
        {Entry::fmm_setup, [&](HostRecords &r) { r.k = -std::numeric_limits<double>::infinity(); },
         "k (first argument) = -inf"},
        {Entry::fmm_setup, [&](HostRecords &r) { r.geometry.box_edge = nan; },
         "TreeGeometry.box_edge = nan"},
        {Entry::fmm_setup,
         [](HostRecords &r) {
             r.settings.order = -1;
             r.settings.term_count = 0;
         },
         "FmmSettings.order = -1: must be 0 or more"},
        {Entry::fmm_setup, [](HostRecords &r) { r.settings.term_count = 9; },
         "FmmSettings.term_count = 9: must be T(P) = (P+1)(P+2)(P+3)/6 = 10 for order 2"},
        {Entry::fmm_setup, [](HostRecords &r) { r.level.fmm_level = 5; },
         "LevelTable.fmm_level = 5: finer than TreeGeometry.finest_level = 4"},
        {Entry::fmm_setup, [](HostRecords &r) { r.level.direction_count.dim[0].extent = 2; },
         "LevelTable.direction_count(3): index outside the array's bounds 1..2"},
        {Entry::fmm_setup, [](HostRecords &r) { r.tree.first_box.base = nullptr; },
         "BoxRanges.first_box(3): the array's base address is null"},
        {Entry::fmm_setup,
         [](HostRecords &r) {
             r.level.theta_count = -4;
             r.level.phi_count = -3;
         },
         "LevelTable.theta_count = -4: a count of polar nodes cannot be negative"},
        {Entry::fmm_setup, [](HostRecords &r) { cell(r.level.direction_count, 3) = 11; },
         "LevelTable.direction_count(3) = 11: must equal theta_count x phi_count = 4 x 3 = 12"},
        {Entry::fmm_setup,
         [](HostRecords &r) {
             r.fmm.unit_theta.base = &r;
             r.fmm.unit_theta.flags = 0x40000005;
         },
         "FmmOperators.unit_theta is still allocated (flags word 0x40000005): this set-up would "
         "write it afresh and lose its storage; release the record with FMM_ACE_ALGORITHM_3 first"},
        // A node count raised alone: the array is too short before the
        // direction count is wrong.
        {Entry::fmm_setup, [](HostRecords &r) { r.level.theta_count = 5; },
         "LevelTable.theta(5): index outside the array's bounds 1..4; the theta_count = 5 polar "
         "angles are read"},
        {Entry::fmm_setup, [](HostRecords &r) { r.level.theta.dim[0].extent = 3; },
         "LevelTable.theta(4): index outside the array's bounds 1..3"},
        // An integer array described as theta.
        {Entry::fmm_setup, [](HostRecords &r) { r.level.theta.element_length = 4; },
         "LevelTable.theta: element length 4 in the descriptor, but the field holds real*8 "
         "elements of 8 bytes: the descriptor shows an array of another type; describe the "
         "field's own real*8 array"},
        {Entry::fmm_setup, [](HostRecords &r) { r.level.wave_flag_2.rank = 2; },
         "LevelTable.wave_flag_2: rank 2 in the descriptor, but the field is a rank-1 array"},
        {Entry::fmm_setup, [](HostRecords &r) { r.level.phi.dim[0].lower = 2; },
         "LevelTable.phi(1): index outside the array's bounds 2..4"},
        {Entry::fmm_setup, [](HostRecords &r) { r.level.wave_flag_3.dim[0].lower = 8; },
         "LevelTable.wave_flag_3(7): index outside the array's bounds 8..17"},
        // Hybrid release: the FMM level and its wave flags readable.
        {Entry::fmm_release, [](HostRecords &r) { r.tree.last_box.dim[0].extent = 2; },
         "BoxRanges.last_box(3): index outside the array's bounds 1..2"},
        {Entry::fmm_release, [](HostRecords &r) { r.level.wave_flag_4.dim[0].extent = 8; },
         "LevelTable.wave_flag_4(14): index outside the array's bounds 6..13"},
    };
    for (const Case &c : cases) {
        HostRecords r;
        install(c.entry, r);
        c.breaks(r);
        // The stop is the first line: notes come only when nothing stops.
        const std::string line =
            "^" + literal(std::string("aceops: ") + name_of(c.entry) + ": " + c.line) +
            (c.whole ? "\n$" : "");
        // ACEOPS_CHECK=only runs the same checks and stops with the same line.
        for (const char *value : {"1", "only"}) {
            EXPECT_EXIT(
                {
                    setenv("ACEOPS_CHECK", value, 1);
                    call(c.entry, r);
                    std::exit(0);  // not rejected
                },
                ::testing::ExitedWithCode(65), line)
                << c.line << " (ACEOPS_CHECK=" << value << ")";
        }
        // Nothing was allocated before the line.
        EXPECT_TRUE(RecordingRuntime::calls().empty()) << c.line;
    }
}

// The level edge's 32-bit power of two spans 30 levels: first_level 2 is
// accepted 30 levels above finest_level (one more stops, above).
TEST_F(CheckedModeTest, TheWidestLevelSpanPasses) {
    HostRecords r;
    install(Entry::ace_setup, r);
    r.geometry.finest_level = r.ace.first_level + 30;
    EXPECT_EXIT(
        {
            setenv("ACEOPS_CHECK", "only", 1);
            call(Entry::ace_setup, r);
            std::exit(0);  // not rejected
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(CheckedModeTest, CheckOnlyPassesValidRecordsAndDoesNothingElse) {
    // ACEOPS_CHECK=only: valid records pass the checks, and the call then
    // returns without a run-time call or a byte written; it says only the
    // notes that ACEOPS_CHECK=1 says of the same records. A release is asked
    // of a record that is set up, which it must leave so.
    for (const Entry entry :
         {Entry::ace_setup, Entry::ace_release, Entry::fmm_setup, Entry::fmm_release}) {
        RecordingRuntime::reset();
        HostRecords r;
        install(entry, r);
        if (entry == Entry::ace_release) call(Entry::ace_setup, r);
        if (entry == Entry::fmm_release) call(Entry::fmm_setup, r);
        const std::size_t calls_before = RecordingRuntime::calls().size();
        const auto before = r.snapshot();
        setenv("ACEOPS_CHECK", "only", 1);
        ::testing::internal::CaptureStderr();
        call(entry, r);
        const std::string said = ::testing::internal::GetCapturedStderr();
        unsetenv("ACEOPS_CHECK");
        EXPECT_EQ(RecordingRuntime::calls().size(), calls_before) << name_of(entry);
        EXPECT_TRUE(r.snapshot() == before) << name_of(entry);
        // The same records under ACEOPS_CHECK=1, set up and released afresh.
        const bool set_up = entry == Entry::ace_setup || entry == Entry::fmm_setup;
        if (set_up) {
            setenv("ACEOPS_CHECK", "1", 1);
            HostRecords fresh;
            install(entry, fresh);
            ::testing::internal::CaptureStderr();
            call(entry, fresh);
            call(entry == Entry::ace_setup ? Entry::ace_release : Entry::fmm_release, fresh);
            const std::string said_checked = ::testing::internal::GetCapturedStderr();
            unsetenv("ACEOPS_CHECK");
            EXPECT_EQ(said, said_checked) << name_of(entry);
        }
        std::istringstream lines(said);
        for (std::string line; std::getline(lines, line);)
            EXPECT_NE(line.find("(a note, not an error)"), std::string::npos) << line;
        if (entry == Entry::ace_release) call(Entry::ace_release, r);
        if (entry == Entry::fmm_release) call(Entry::fmm_release, r);
        EXPECT_EQ(RecordingRuntime::live_blocks(), 0u) << name_of(entry);
    }
}

// Every array component of both operator records that still holds storage
// (a base and the allocated bit) stops the set-up: it would write the
// component afresh and lose that storage. Only the bit says allocated; a
// base of 0, whatever the flags word, and a flags word without the bit are
// the host's valid records (ValidHostsPassWithoutALine).
TEST_F(CheckedModeTest, EveryComponentThatHoldsStorageStopsTheSetUp) {
    struct Case {
        Entry setup;
        const char *field;
        std::function<uint64_t *(HostRecords &)> component;  // its base word; flags 3 words on
    };
    const auto words = [](auto &d) { return reinterpret_cast<uint64_t *>(&d); };
    const Case cases[] = {
        {Entry::ace_setup, "AceOperators.translations",
         [&](HostRecords &r) { return words(r.ace.translations); }},
        {Entry::ace_setup, "AceOperators.upward_shifts",
         [&](HostRecords &r) { return words(r.ace.upward_shifts); }},
        {Entry::ace_setup, "AceOperators.downward_shifts",
         [&](HostRecords &r) { return words(r.ace.downward_shifts); }},
        {Entry::ace_setup, "AceOperators.outgoing_a",
         [&](HostRecords &r) { return words(r.ace.outgoing_a); }},
        {Entry::ace_setup, "AceOperators.incoming_a",
         [&](HostRecords &r) { return words(r.ace.incoming_a); }},
        {Entry::ace_setup, "AceOperators.outgoing_b",
         [&](HostRecords &r) { return words(r.ace.outgoing_b); }},
        {Entry::ace_setup, "AceOperators.incoming_b",
         [&](HostRecords &r) { return words(r.ace.incoming_b); }},
        {Entry::ace_setup, "AceOperators.has_outgoing_a",
         [&](HostRecords &r) { return words(r.ace.has_outgoing_a); }},
        {Entry::ace_setup, "AceOperators.has_incoming_a",
         [&](HostRecords &r) { return words(r.ace.has_incoming_a); }},
        {Entry::ace_setup, "AceOperators.has_outgoing_b",
         [&](HostRecords &r) { return words(r.ace.has_outgoing_b); }},
        {Entry::ace_setup, "AceOperators.has_incoming_b",
         [&](HostRecords &r) { return words(r.ace.has_incoming_b); }},
        {Entry::fmm_setup, "FmmOperators.ace_to_wave",
         [&](HostRecords &r) { return words(r.fmm.ace_to_wave); }},
        {Entry::fmm_setup, "FmmOperators.wave_to_ace",
         [&](HostRecords &r) { return words(r.fmm.wave_to_ace); }},
        {Entry::fmm_setup, "FmmOperators.unit_r",
         [&](HostRecords &r) { return words(r.fmm.unit_r); }},
        {Entry::fmm_setup, "FmmOperators.unit_x",
         [&](HostRecords &r) { return words(r.fmm.unit_x); }},
        {Entry::fmm_setup, "FmmOperators.unit_theta",
         [&](HostRecords &r) { return words(r.fmm.unit_theta); }},
        {Entry::fmm_setup, "FmmOperators.unit_y",
         [&](HostRecords &r) { return words(r.fmm.unit_y); }},
        {Entry::fmm_setup, "FmmOperators.unit_phi",
         [&](HostRecords &r) { return words(r.fmm.unit_phi); }},
        {Entry::fmm_setup, "FmmOperators.unit_z",
         [&](HostRecords &r) { return words(r.fmm.unit_z); }},
        {Entry::fmm_setup, "FmmOperators.waves_1",
         [&](HostRecords &r) { return words(r.fmm.waves_1); }},
        {Entry::fmm_setup, "FmmOperators.waves_2",
         [&](HostRecords &r) { return words(r.fmm.waves_2); }},
        {Entry::fmm_setup, "FmmOperators.waves_3",
         [&](HostRecords &r) { return words(r.fmm.waves_3); }},
        {Entry::fmm_setup, "FmmOperators.waves_4",
         [&](HostRecords &r) { return words(r.fmm.waves_4); }},
    };
    for (const Case &c : cases) {
        HostRecords r;
        install(c.setup, r);
        uint64_t *base = c.component(r);
        base[0] = reinterpret_cast<uintptr_t>(&r);  // storage of an earlier set-up
        base[3] = 0x1;                              // the allocated bit alone
        const std::string line = literal(std::string("aceops: ") + name_of(c.setup) + ": " +
                                         c.field + " is still allocated (flags word 0x1)");
        EXPECT_EXIT(
            {
                setenv("ACEOPS_CHECK", "1", 1);
                call(c.setup, r);
                std::exit(0);
            },
            ::testing::ExitedWithCode(65), line)
            << c.field;
    }
}

// Records a valid host writes, some of them odd, which checked mode must
// let through without a line: a false alarm teaches a host to turn it off.
TEST_F(CheckedModeTest, ValidHostsPassWithoutALine) {
    constexpr int32_t junk_first = -728031, junk_last = 1073741824;
    struct Case {
        const char *name;
        Entry setup;
        std::function<void(HostRecords &)> install;
    };
    const auto sound = [](HostRecords &r) { test::install_sound(r); };
    const Case cases[] = {
        {"the sound tree", Entry::ace_setup, sound},
        // A record never set up: base words 0, whatever its flags words hold.
        {"zero base words, junk flags words", Entry::ace_setup,
         [&](HostRecords &r) {
             sound(r);
             for (ArrayDescriptor1 *d :
                  {&r.ace.translations, &r.ace.upward_shifts, &r.ace.downward_shifts,
                   &r.ace.outgoing_a, &r.ace.incoming_a, &r.ace.outgoing_b, &r.ace.incoming_b,
                   &r.ace.has_outgoing_a, &r.ace.has_incoming_a, &r.ace.has_outgoing_b,
                   &r.ace.has_incoming_b})
                 d->flags = 0x40000005;
         }},
        // A base without the allocated bit is no storage the run time handed out.
        {"a base word without the allocated bit", Entry::ace_setup,
         [&](HostRecords &r) {
             sound(r);
             r.ace.translations.base = &r;
             r.ace.translations.flags = 0x4;
         }},
        // By-level arrays declared to a fixed depth (levels 0..9) hold junk
        // at every level the call does not read, and so do the child tables.
        {"by-level arrays to a fixed depth, junk below the finest level", Entry::ace_setup,
         [&](HostRecords &r) {
             test::TreeShape shape = test::sound_tree();
             shape.level_count = 10;
             test::install_sound(r, shape);
             for (int l : {0, 1, 5, 6, 7, 8, 9}) {
                 for (const ArrayDescriptor1 *d : {&r.tree.first_box, &r.tree.first_pair})
                     cell(*d, l) = junk_first;
                 for (const ArrayDescriptor1 *d : {&r.tree.last_box, &r.tree.last_pair})
                     cell(*d, l) = junk_last;
             }
             for (int b = 1; b <= 14; ++b)
                 for (int l = 5; l <= 9; ++l) {
                     cell(r.tree.first_descendant, b, l) = junk_first - b;
                     cell(r.tree.last_descendant, b, l) = junk_last;
                 }
         }},
        // By-box arrays with spare elements past the tree's 14 boxes.
        {"by-box arrays with junk past the last box", Entry::ace_setup,
         [&](HostRecords &r) {
             sound(r);
             for (ArrayDescriptor1 *d :
                  {&r.tree.coordinate_row, &r.tree.first_item_a, &r.tree.last_item_a,
                   &r.tree.first_item_b, &r.tree.last_item_b}) {
                 std::vector<int32_t> values(20, junk_last);
                 for (int b = 1; b <= 14; ++b)
                     values[static_cast<std::size_t>(b - 1)] = cell(*d, b);
                 r.arena.vector(*d, 1, values, 2);
             }
             for (ArrayDescriptor2 *d : {&r.tree.first_descendant, &r.tree.last_descendant}) {
                 std::vector<int32_t> values(20 * 6, junk_first);
                 for (int l = 0; l <= 5; ++l)
                     for (int b = 1; b <= 14; ++b)
                         values[static_cast<std::size_t>(b - 1 + 20 * l)] = cell(*d, b, l);
                 r.arena.matrix(*d, 1, 0, 20, values, 2);
             }
         }},
        // Children numbered out of their parents' order: box 3's children are
        // 9, 10 and box 4's 7, 8.
        {"children numbered out of their parents' order", Entry::ace_setup,
         [&](HostRecords &r) {
             sound(r);
             for (const auto &[box, first] : {std::pair{3, 9}, std::pair{4, 7}}) {
                 cell(r.tree.first_descendant, box, 4) = first;
                 cell(r.tree.last_descendant, box, 4) = first + 1;
                 cell(r.tree.first_item_a, box) = first - 6;
                 cell(r.tree.last_item_a, box) = first - 5;
             }
         }},
        // The children of a box as one vector by box, a level stride of 0
        // (the Fortran module's describe_children).
        {"a child table by box alone", Entry::ace_setup,
         [&](HostRecords &r) {
             sound(r);
             for (ArrayDescriptor2 *d : {&r.tree.first_descendant, &r.tree.last_descendant}) {
                 std::vector<int32_t> by_box(14, d == &r.tree.first_descendant ? 1 : 0);
                 for (int box = 1; box <= 6; ++box)
                     by_box[static_cast<std::size_t>(box - 1)] = cell(*d, box, box <= 2 ? 3 : 4);
                 r.arena.matrix(*d, 1, 0, 14, by_box);
                 d->dim[1] = {int64_t{1} << 32, 0, INT32_MIN};
             }
         }},
        // An int64 array described as the int32 low halves of its elements.
        {"int64 arrays as their int32 low halves", Entry::ace_setup,
         [&](HostRecords &r) {
             sound(r);
             std::vector<int64_t> first_box(6), pairs(20);
             for (int l = 0; l <= 5; ++l)
                 first_box[static_cast<std::size_t>(l)] = cell(r.tree.first_box, l);
             for (int j = 1; j <= 10; ++j)
                 for (int side = 1; side <= 2; ++side)
                     pairs[static_cast<std::size_t>(j - 1 + 10 * (side - 1))] =
                         cell(r.tree.pair_boxes, j, side);
             r.arena.vector(r.tree.first_box, 0, first_box);
             r.arena.matrix(r.tree.pair_boxes, 1, 1, 10, pairs);
             r.tree.first_box.element_length = r.tree.pair_boxes.element_length = 4;
         }},
        // A C host that gives neither element length nor rank.
        {"element lengths and ranks left 0", Entry::ace_setup,
         [&](HostRecords &r) {
             sound(r);
             for (ArrayDescriptor1 *d :
                  {&r.tree.first_box, &r.tree.last_box, &r.tree.coordinate_row,
                   &r.tree.first_item_a, &r.tree.last_item_a, &r.tree.first_item_b,
                   &r.tree.last_item_b, &r.tree.first_pair, &r.tree.last_pair})
                 d->element_length = d->rank = 0;
             for (ArrayDescriptor2 *d : {&r.tree.first_descendant, &r.tree.last_descendant,
                                         &r.tree.pair_boxes, &r.geometry.box_coordinates})
                 d->element_length = d->rank = 0;
         }},
        {"the keyword", Entry::ace_setup,
         [&](HostRecords &r) {
             sound(r);
             r.set_method("TRELK");
         }},
        // Level F = root_level + 2 lists its pairs whatever the method says.
        {"a text like the keyword where level F lists pairs anyway", Entry::ace_setup,
         [&](HostRecords &r) {
             sound(r);
             r.set_method("trelk");
         }},
        {"the hybrid level 3", Entry::fmm_setup, test::install_fmm_level},
        {"the hybrid, zero base words with junk flags words", Entry::fmm_setup,
         [](HostRecords &r) {
             test::install_fmm_level(r);
             for (ArrayDescriptor1 *d :
                  {&r.fmm.waves_1, &r.fmm.waves_2, &r.fmm.waves_3, &r.fmm.waves_4})
                 d->flags = 0x40000005;
             for (ArrayDescriptor2 *d : {&r.fmm.unit_r, &r.fmm.unit_x, &r.fmm.unit_theta,
                                         &r.fmm.unit_y, &r.fmm.unit_phi, &r.fmm.unit_z})
                 d->flags = 0x40000005;
             r.fmm.ace_to_wave.flags = r.fmm.wave_to_ace.flags = 0x40000005;
         }},
    };
    for (const Case &c : cases) {
        HostRecords r;
        c.install(r);
        EXPECT_EXIT(
            {
                setenv("ACEOPS_CHECK", "1", 1);
                call(c.setup, r);
                call(c.setup == Entry::ace_setup ? Entry::ace_release : Entry::fmm_release, r);
                std::exit(0);
            },
            ::testing::ExitedWithCode(0), "^$")
            << c.name;
    }
}

// Run-time calls as the host's run time sees them, addresses left out.
std::vector<std::string> call_trace() {
    std::vector<std::string> trace;
    for (const RuntimeCall &c : RecordingRuntime::calls()) {
        std::string t = std::to_string(static_cast<int>(c.op)) + " " + std::to_string(c.size) +
                        " " + std::to_string(c.flags) + " " + std::to_string(c.result) + " " +
                        c.first + "|" + c.second + " " + std::to_string(c.relation);
        for (int64_t f : c.factors) t += " " + std::to_string(f);
        trace.push_back(t);
    }
    return trace;
}

struct Outcome {
    std::vector<std::string> trace;
    test::Bytes outputs;
    std::size_t live_after_release = 0;
};

Outcome set_up_and_release(Entry setup, const std::function<void(HostRecords &)> &adjust) {
    RecordingRuntime::reset();
    HostRecords r;
    install(setup, r);
    adjust(r);
    Outcome run;
    call(setup, r);
    run.outputs = setup == Entry::ace_setup ? test::ace_output_bytes(r.ace)
                                            : test::fmm_output_bytes(r.fmm, r.level, 7, 14);
    call(setup == Entry::ace_setup ? Entry::ace_release : Entry::fmm_release, r);
    run.trace = call_trace();
    run.live_after_release = RecordingRuntime::live_blocks();
    RecordingRuntime::reset();
    return run;
}

TEST_F(CheckedModeTest, ValidRecordsPassWithTheSameRunTimeCalls) {
    struct Case {
        const char *name;
        Entry setup;
        std::function<void(HostRecords &)> adjust;
    };
    const Case cases[] = {
        {"ACE, levels 2..4", Entry::ace_setup, [](HostRecords &) {}},
        // The keyword is compared without the run time: the for_cpstr calls stay those of the
        // set-up.
        {"ACE, keyword", Entry::ace_setup, [](HostRecords &r) { r.set_method("TRELK"); }},
        {"ACE, negative order, empty level range", Entry::ace_setup,
         [](HostRecords &r) { r.set_ace(4, 2, -1); }},
        {"ACE, near width 0 at P = 15, one level", Entry::ace_setup,
         [](HostRecords &r) {
             r.set_ace(2, 2, 15);
             r.geometry.near_width = 0;
         }},
        {"FMM-ACE, level 3", Entry::fmm_setup, [](HostRecords &) {}},
    };
    for (const Case &c : cases) {
        unsetenv("ACEOPS_CHECK");
        const Outcome standard = set_up_and_release(c.setup, c.adjust);
        setenv("ACEOPS_CHECK", "1", 1);
        const Outcome checked = set_up_and_release(c.setup, c.adjust);
        unsetenv("ACEOPS_CHECK");
        EXPECT_FALSE(standard.trace.empty()) << c.name;
        EXPECT_EQ(checked.trace, standard.trace) << c.name;
        EXPECT_TRUE(checked.outputs == standard.outputs) << c.name;
        EXPECT_EQ(checked.live_after_release, 0u) << c.name;
    }
}

TEST_F(CheckedModeTest, WithoutTheVariableNothingIsRejected) {
    // Records that break a guarantee the library does not need: lying
    // extents, a null base of an array never read, and orders and counts
    // outside the checked limits. Only checked mode refuses them.
    struct Case {
        const char *name;
        Entry setup;
        std::function<void(HostRecords &)> breaks;
    };
    const Case cases[] = {
        {"extents too short", Entry::ace_setup,
         [](HostRecords &r) {
             r.tree.first_box.dim[0].extent = 1;
             r.tree.first_item_b.dim[0].extent = 0;
         }},
        {"an order above 15, no level", Entry::ace_setup,
         [](HostRecords &r) { r.set_ace(4, 2, 16); }},
        {"a near width above 16, no offset level", Entry::ace_setup,
         [](HostRecords &r) {
             r.set_ace(2, 2, 1);
             r.geometry.near_width = 17;
         }},
        {"a term count that is not T(P)", Entry::fmm_setup,
         [](HostRecords &r) { r.settings.term_count = 9; }},
        {"node counts that miss the direction count", Entry::fmm_setup,
         [](HostRecords &r) { r.level.theta_count = 3; }},
        // Set-up never looks at what a record held before.
        {"an ACE record still marked allocated", Entry::ace_setup,
         [](HostRecords &r) { r.ace.translations.flags = 0x40000005; }},
        {"an FMM record still marked allocated", Entry::fmm_setup,
         [](HostRecords &r) { r.fmm.waves_4.flags = 0x40000005; }},
    };
    for (const char *value : {static_cast<const char *>(nullptr), "0", "", "yes"}) {
        for (const Case &c : cases) {
            if (value == nullptr)
                unsetenv("ACEOPS_CHECK");
            else
                setenv("ACEOPS_CHECK", value, 1);
            const Outcome run = set_up_and_release(c.setup, c.breaks);
            EXPECT_FALSE(run.trace.empty()) << c.name << " " << (value ? value : "unset");
            EXPECT_EQ(run.live_after_release, 0u) << c.name;
        }
    }
}

TEST_F(CheckedModeTest, ADisabledConfigurationIsNotedInOneLineAndDoesNothing) {
    struct Case {
        Entry entry;
        std::function<void(HostRecords &)> disable;
        std::string line;
    };
    const Case cases[] = {
        {Entry::ace_setup, [](HostRecords &r) { r.ace.enabled = 0; },
         "aceops: ACE_ALGORITHM_1: AceOperators.enabled = 0: the configuration is disabled and "
         "this call builds nothing (a note, not an error)"},
        {Entry::ace_release, [](HostRecords &r) { r.ace.enabled = 0; },
         "aceops: ACE_ALGORITHM_3_1: AceOperators.enabled = 0: the configuration is disabled and "
         "this call releases nothing"},
        {Entry::fmm_setup, [](HostRecords &r) { r.settings.enabled = 0; },
         "aceops: FMM_ACE_ALGORITHM_1: FmmSettings.enabled = 0: the configuration is disabled"},
        {Entry::fmm_release,
         [](HostRecords &r) {
             r.settings.enabled = 0;
             r.level.enabled = 0;
         },
         "aceops: FMM_ACE_ALGORITHM_3: FmmSettings.enabled = 0 and LevelTable.enabled = 0: the "
         "configuration is disabled and this call releases nothing"},
        {Entry::fmm_setup, [](HostRecords &r) { r.level.enabled = 0; },
         "aceops: FMM_ACE_ALGORITHM_1: LevelTable.enabled = 0: the configuration is disabled"},
    };
    // Unchecked, checked, and checked with the note silenced by its name.
    enum class Mode { unchecked, checked, silenced };
    for (const Case &c : cases) {
        for (const Mode mode : {Mode::checked, Mode::unchecked, Mode::silenced}) {
            RecordingRuntime::reset();
            HostRecords r;
            install(c.entry, r);
            c.disable(r);
            const auto before = r.snapshot();
            if (mode != Mode::unchecked) setenv("ACEOPS_CHECK", "1", 1);
            if (mode == Mode::silenced) setenv("ACEOPS_CHECK_QUIET", "disabled", 1);
            ::testing::internal::CaptureStderr();
            call(c.entry, r);
            const std::string said = ::testing::internal::GetCapturedStderr();
            unsetenv("ACEOPS_CHECK");
            unsetenv("ACEOPS_CHECK_QUIET");
            EXPECT_TRUE(RecordingRuntime::calls().empty()) << c.line;
            EXPECT_TRUE(r.snapshot() == before) << c.line;
            if (mode != Mode::checked) {
                EXPECT_EQ(said, "") << c.line;
                continue;
            }
            EXPECT_EQ(said.rfind(c.line, 0), 0u) << said;
            EXPECT_NE(said.find("; ACEOPS_CHECK_QUIET=disabled silences this note\n"),
                      std::string::npos)
                << said;
            EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        }
    }
}

}  // namespace
}  // namespace aceops
