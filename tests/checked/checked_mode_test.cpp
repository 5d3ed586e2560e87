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
#include <string>
#include <utility>
#include <vector>

#include "ace_test_trees.h"
#include "entry/environment.h"
#include "fmm_records.h"
#include "output_bytes.h"
#include "recording_test.h"

namespace aceops {
namespace {

using entry::CheckMode;
using test::HostRecords;
using test::RecordingRuntime;
using test::RuntimeCall;

enum class Entry { ace_setup, ace_release, fmm_setup, fmm_release };

const char *name_of(Entry e) {
    switch (e) {
        case Entry::ace_setup:
            return "ACE_ALGORITHM_1";
        case Entry::ace_release:
            return "ACE_ALGORITHM_3_1";
        case Entry::fmm_setup:
            return "FMM_ACE_ALGORITHM_1";
        case Entry::fmm_release:
            return "FMM_ACE_ALGORITHM_3";
    }
    return "";
}

void call(Entry entry, HostRecords &r) {
    switch (entry) {
        case Entry::ace_setup:
            test::set_up(r);
            break;
        case Entry::ace_release:
            test::release(r);
            break;
        case Entry::fmm_setup:
            test::fmm_set_up(r);
            break;
        case Entry::fmm_release:
            test::fmm_release(r);
            break;
    }
}

bool is_ace(Entry e) { return e == Entry::ace_setup || e == Entry::ace_release; }

// The worked tree (levels 2..4, boxes 1..14, nine pairs; level 2 lists
// pairs), described with true extents as a Fortran host describes it.
void install_ace(HostRecords &r) {
    r.arena.fill_extents(true);
    test::TreeShape shape = test::worked_tree();
    shape.array_spacing = 2;
    r.install(shape);
    r.set_ace(2, 4, 1);
    r.clear_ace_components();
}

// An FMM level 3 of four polar and three azimuth nodes, P = 2, boxes 7..14.
void install_fmm(HostRecords &r) {
    r.arena.fill_extents(true);
    test::FmmInput input;
    input.theta = {0.3, 1.1, 1.9, 2.7};
    input.phi = {0.2, 2.3, 4.4};
    input.order = 2;
    input.flags = {{1, 0, 2, -1}, {0, 1, 1, 1}, {1, 1, 0, 0}, {0, 0, 0, 1},
                   {1, 0, 1, 0},  {2, 1, 0, 1}, {1, 1, 1, 1}, {0, 0, 1, 0}};
    test::install_fmm(r, input);
    std::memset(&r.fmm, 0, sizeof r.fmm);
}

void install(Entry e, HostRecords &r) { is_ace(e) ? install_ace(r) : install_fmm(r); }

// Element i (and j) of an int32 host array.
template <class D, class... Index>
int32_t &cell(const D &d, Index... index) {
    return test::at<int32_t>(d, index...);
}

std::string literal(const std::string &text) {
    std::string pattern;
    for (char ch : text) {
        if (std::string("\\^$.|?*+()[]{}").find(ch) != std::string::npos) pattern += '\\';
        pattern += ch;
    }
    return pattern;
}

class CheckedModeTest : public test::RecordingTest {
protected:
    void SetUp() override {
        unsetenv("ACEOPS_CHECK");
        RecordingTest::SetUp();
    }
    void TearDown() override {
        unsetenv("ACEOPS_CHECK");
        RecordingTest::TearDown();
    }
};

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
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        Entry entry;
        std::function<void(HostRecords &)> breaks;
        std::string line;  // the start of the line after "aceops: <entry point>: "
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
        {Entry::ace_setup,
         [](HostRecords &r) {
             cell(r.tree.first_descendant, 6, 4) = 14;  // box 13 loses its parent
         },
         "BoxRanges.first_box(4)..last_box(4) = 7..14: box 13 of level 4 is the child of no box of "
         "level 3 (boxes 3..6, children first_descendant(b, 4)..last_descendant(b, 4))"},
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
        {Entry::ace_setup, [](HostRecords &r) { cell(r.tree.coordinate_row, 2) = 99; },
         "TreeGeometry.box_coordinates(99, 1): index in dimension 1 outside the array's bounds "
         "1..14"},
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
        {Entry::ace_setup, [](HostRecords &r) { r.ace.incoming_b.flags = 0x40000005; },
         "AceOperators.incoming_b is still allocated (flags word 0x40000005): this set-up would "
         "write it afresh and lose its storage; release the record with ACE_ALGORITHM_3_1 first"},
        // ACE release: the level range readable.
        {Entry::ace_release, [](HostRecords &r) { r.tree.first_box.base = nullptr; },
         "BoxRanges.first_box(2): the array's base address is null"},
        {Entry::ace_release, [](HostRecords &r) { r.tree.last_box.dim[0].extent = 4; },
         "BoxRanges.last_box(4): index outside the array's bounds 0..3"},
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
         "FmmSettings.order = -1: must be 0..15"},
        {Entry::fmm_setup,
         [](HostRecords &r) {
             r.settings.order = 16;
             r.settings.term_count = 969;
         },
         "FmmSettings.order = 16: must be 0..15"},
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
        {Entry::fmm_setup, [](HostRecords &r) { r.fmm.unit_theta.flags = 0x40000005; },
         "FmmOperators.unit_theta is still allocated (flags word 0x40000005): this set-up would "
         "write it afresh and lose its storage; release the record with FMM_ACE_ALGORITHM_3 first"},
        // A node count raised alone: the array is too short before the
        // direction count is wrong.
        {Entry::fmm_setup, [](HostRecords &r) { r.level.theta_count = 5; },
         "LevelTable.theta(5): index outside the array's bounds 1..4; the theta_count = 5 polar "
         "angles are read"},
        {Entry::fmm_setup, [](HostRecords &r) { r.level.theta.dim[0].extent = 3; },
         "LevelTable.theta(4): index outside the array's bounds 1..3"},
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
        const std::string line =
            literal(std::string("aceops: ") + name_of(c.entry) + ": " + c.line);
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

TEST_F(CheckedModeTest, CheckOnlyPassesValidRecordsAndDoesNothingElse) {
    // ACEOPS_CHECK=only: valid records pass the checks, and the call then
    // returns without a run-time call, a byte written or a line said. A
    // release is asked of a record that is set up, which it must leave so.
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
        EXPECT_EQ(said, "") << name_of(entry);
        if (entry == Entry::ace_release) call(Entry::ace_release, r);
        if (entry == Entry::fmm_release) call(Entry::fmm_release, r);
        EXPECT_EQ(RecordingRuntime::live_blocks(), 0u) << name_of(entry);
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
    for (const Case &c : cases) {
        for (const bool checked : {true, false}) {
            RecordingRuntime::reset();
            HostRecords r;
            install(c.entry, r);
            c.disable(r);
            const auto before = r.snapshot();
            if (checked) setenv("ACEOPS_CHECK", "1", 1);
            ::testing::internal::CaptureStderr();
            call(c.entry, r);
            const std::string said = ::testing::internal::GetCapturedStderr();
            unsetenv("ACEOPS_CHECK");
            EXPECT_TRUE(RecordingRuntime::calls().empty()) << c.line;
            EXPECT_TRUE(r.snapshot() == before) << c.line;
            if (!checked) {
                EXPECT_EQ(said, "") << c.line;
                continue;
            }
            EXPECT_EQ(said.rfind(c.line, 0), 0u) << said;
            EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        }
    }
}

}  // namespace
}  // namespace aceops
