// Notes of checked mode: records that break no guarantee but that a host
// almost never means, each said in one line once per call, never a stop,
// and silenced by its name in ACEOPS_CHECK_QUIET, as every note says.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "checked/notes.h"
#include "checked_records.h"

namespace aceops {
namespace {

using test::cell;
using test::CheckedModeTest;
using test::Entry;
using test::HostRecords;
using test::literal;
using test::TreeShape;

const char *const every_note[] = {"disabled", "mirror",  "items", "pairs",
                                  "keyword",  "offsets", "order"};

// Every note's name but `name`, as ACEOPS_CHECK_QUIET lists them.
std::string all_but(const std::string &name) {
    std::string list;
    for (const char *other : every_note)
        if (other != name) list += (list.empty() ? "" : ",") + std::string(other);
    return list;
}

// The sound tree (pairs from both sides, parents' items covering their
// children's) with one thing a host almost never means.
TEST_F(CheckedModeTest, EveryNoteIsOneLineOncePerCallAndSilencedByItsName) {
    struct Case {
        const char *note;
        Entry setup;
        std::function<void(HostRecords &)> install;
        std::string line;  // the start of the line after "aceops: <entry point>: "
    };
    const auto sound = [](HostRecords &r) { test::install_sound(r); };
    const Case cases[] = {
        // Pairs 4 (5, 3) becomes (5, 4), and 10 (10, 8) becomes (12, 8): two
        // levels with pairs from one side.
        {"mirror", Entry::ace_setup,
         [&](HostRecords &r) {
             sound(r);
             cell(r.tree.pair_boxes, 4, 2) = 4;
             cell(r.tree.pair_boxes, 10, 1) = 12;
         },
         "BoxRanges.pair_boxes: 2 of the 4 pairs of level 3 have no mirror, the first pair 3 = "
         "(3, 5) (receiving, partner) without a pair (5, 3), and 1 more level lists pairs without "
         "their mirror: a translation carries the partner's field to the receiving box alone, so "
         "box 5 receives nothing from box 3 at that level (a note, not an error); list every pair "
         "from both sides"},
        // Items only in the leaves: every parent's range is empty.
        {"items", Entry::ace_setup,
         [&](HostRecords &r) {
             sound(r);
             for (int b = 1; b <= 6; ++b) {
                 cell(r.tree.first_item_a, b) = 1;
                 cell(r.tree.last_item_a, b) = 0;
             }
         },
         "BoxRanges.first_item_a(3)..last_item_a(3) = 1..0: box 3 of level 3 holds no items of "
         "kind A, but its child 7 holds 1..1, and 3 more parents' ranges miss their children's "
         "items: a box gets an outgoing store for its own items alone"},
        // Kind B: box 6 holds item 4, its child 13 item 5, their parent 2 both.
        {"items", Entry::ace_setup,
         [&](HostRecords &r) {
             sound(r);
             for (const auto &[box, first, last] : {std::tuple{2, 4, 5}, {6, 4, 4}, {13, 5, 5}}) {
                 cell(r.tree.first_item_b, box) = first;
                 cell(r.tree.last_item_b, box) = last;
             }
         },
         "BoxRanges.first_item_b(6)..last_item_b(6) = 4..4: box 6 of level 3 holds items 4..4 of "
         "kind B, but its child 13 holds 5..5 outside them: a box gets"},
        {"pairs", Entry::ace_setup,
         [&](HostRecords &r) {
             sound(r);
             for (int l = 2; l <= 4; ++l)
                 cell(r.tree.last_pair, l) = cell(r.tree.first_pair, l) - 1;
         },
         "BoxRanges.first_pair(l)..last_pair(l) list no pair at any level of "
         "AceOperators.first_level..last_level = 2..4: no box gets an incoming store"},
        // Level 2 would be a pair-list level by the keyword alone.
        {"keyword", Entry::ace_setup,
         [&](HostRecords &r) {
             sound(r);
             r.tree.root_level = -1;
             r.set_method("trelk");
         },
         "method (fifth argument) = 'trelk     ': the keyword TRELK but for case or blanks, "
         "which does not make it the keyword, so level 2 = first_level is an offset level"},
        {"keyword", Entry::ace_setup,
         [&](HostRecords &r) {
             sound(r);
             r.tree.root_level = -1;
             r.set_method(" TRE LK");
         },
         "method (fifth argument) = ' TRE LK   ': the keyword TRELK but for case or blanks"},
        // Level 4 = root_level + 2 lists all 56 ordered pairs of its 8 boxes,
        // against 26 offsets at near width 0: at P = 1 a translation holds
        // 4 x 4 entries of 8 bytes, 128 bytes, so 7168 bytes against 3328.
        {"offsets", Entry::ace_setup,
         [&](HostRecords &r) {
             TreeShape shape = test::sound_tree();
             shape.root_level = 2;
             shape.near_width = 0;
             shape.pairs[4].clear();
             for (int b = 7; b <= 14; ++b)
                 for (int c = 7; c <= 14; ++c)
                     if (b != c) shape.pairs[4].push_back({b, c});
             test::install_sound(r, shape);
         },
         "BoxRanges.root_level = 2 makes level 4 = root_level + 2 a pair-list level: its 56 pairs "
         "take 0.00717 MB of translations, against 0.00333 MB for its 26 offsets as an offset "
         "level (a note, not an error); to get offsets, give root_level a value with root_level + "
         "2 outside AceOperators.first_level..last_level = 2..4, such as first_level - 3 = -1"},
        // An order of 16 is valid: the tables need no derivative.
        {"order", Entry::fmm_setup,
         [](HostRecords &r) {
             test::install_fmm_level(r);
             r.settings.order = 16;
             r.settings.term_count = 969;
         },
         "FmmSettings.order = 16: above 15, the largest order of the ACE operators, so no ACE "
         "operators match these tables (a note, not an error)"},
    };
    for (const Case &c : cases) {
        const std::string one_line =
            "^" + literal(std::string("aceops: ") + name_of(c.setup) + ": " + c.line) + "[^\n]*" +
            literal(std::string("; ACEOPS_CHECK_QUIET=") + c.note + " silences this note\n") + "$";
        const std::string others = all_but(c.note);
        const struct {
            const char *quiet;  // null: unset
            std::string said;
        } runs[] = {{nullptr, one_line}, {c.note, "^$"}, {others.c_str(), one_line}};
        for (const auto &run : runs) {
            HostRecords r;
            c.install(r);
            EXPECT_EXIT(
                {
                    setenv("ACEOPS_CHECK", "1", 1);
                    if (run.quiet != nullptr) setenv("ACEOPS_CHECK_QUIET", run.quiet, 1);
                    test::call(c.setup, r);
                    test::call(
                        c.setup == Entry::ace_setup ? Entry::ace_release : Entry::fmm_release, r);
                    std::exit(0);
                },
                ::testing::ExitedWithCode(0), run.said)
                << c.note << ", quiet: " << (run.quiet ? run.quiet : "unset");
        }
    }
}

TEST(QuietNotesTest, NamesSeparatedByCommasSilenceTheirNotes) {
    using checked::Note;
    struct Case {
        const char *text;  // null: unset
        std::vector<Note> silenced;
        std::string warning;
    };
    const Case cases[] = {
        {nullptr, {}, ""},
        {"", {}, ""},
        {"mirror", {Note::mirror}, ""},
        {" mirror , offsets,order", {Note::mirror, Note::offsets, Note::order}, ""},
        {"mirror,,items,", {Note::mirror, Note::items}, ""},
        {"disabled,keyword,pairs", {Note::disabled, Note::keyword, Note::pairs}, ""},
        {"Mirror,items",
         {Note::items},
         "ACEOPS_CHECK_QUIET names 'Mirror', which is no note of checked mode; give names of "
         "disabled,mirror,items,pairs,keyword,offsets,order, separated by commas"},
        {"mirrors", {}, "ACEOPS_CHECK_QUIET names 'mirrors'"},
    };
    const Note every[] = {Note::disabled, Note::mirror,  Note::items, Note::pairs,
                          Note::keyword,  Note::offsets, Note::order};
    for (const Case &c : cases) {
        std::string warning;
        const checked::QuietNotes quiet = checked::QuietNotes::parse(c.text, &warning);
        for (Note note : every) {
            const bool expected =
                std::find(c.silenced.begin(), c.silenced.end(), note) != c.silenced.end();
            EXPECT_EQ(quiet.silences(note), expected)
                << (c.text ? c.text : "unset") << ": " << checked::name_of(note);
        }
        EXPECT_EQ(warning.rfind(c.warning, 0), 0u) << warning;
        EXPECT_EQ(warning.empty(), c.warning.empty()) << warning;
    }
}

// A name that is no note is said once per call, and the call goes on.
TEST_F(CheckedModeTest, AnUnknownQuietNameIsSaidInOneLine) {
    HostRecords r;
    test::install_sound(r);
    EXPECT_EXIT(
        {
            setenv("ACEOPS_CHECK", "1", 1);
            setenv("ACEOPS_CHECK_QUIET", "mirror,nosuchnote", 1);
            test::set_up(r);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0),
        "^" +
            literal("aceops: ACE_ALGORITHM_1: ACEOPS_CHECK_QUIET names 'nosuchnote', which is "
                    "no note of checked mode") +
            "[^\n]*\n$");
}

}  // namespace
}  // namespace aceops
