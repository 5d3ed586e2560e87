// Records for the checked-mode tests, described with true extents, element
// lengths and ranks as a Fortran host describes them, and the calls of the
// four entry points on them.
#ifndef ACEOPS_TESTS_CHECKED_RECORDS_H
#define ACEOPS_TESTS_CHECKED_RECORDS_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "ace_test_trees.h"
#include "fmm_records.h"
#include "recording_test.h"

namespace aceops::test {

enum class Entry { ace_setup, ace_release, fmm_setup, fmm_release };

inline const char *name_of(Entry e) {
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

inline void call(Entry entry, HostRecords &r) {
    switch (entry) {
        case Entry::ace_setup:
            set_up(r);
            break;
        case Entry::ace_release:
            release(r);
            break;
        case Entry::fmm_setup:
            fmm_set_up(r);
            break;
        case Entry::fmm_release:
            fmm_release(r);
            break;
    }
}

inline bool is_ace(Entry e) { return e == Entry::ace_setup || e == Entry::ace_release; }

// Element i (and j) of an int32 host array.
template <class D, class... Index>
int32_t &cell(const D &d, Index... index) {
    return at<int32_t>(d, index...);
}

// The worked tree (levels 2..4, boxes 1..14, nine pairs; level 2 lists
// pairs).
inline void install_ace(HostRecords &r) {
    r.arena.fill_extents(true);
    TreeShape shape = worked_tree();
    shape.array_spacing = 2;
    r.install(shape);
    r.set_ace(2, 4, 1);
    r.clear_ace_components();
}

// The boxes of the worked tree with what the method needs: every pair
// listed from both sides, and items of kind A one in each box of level 4,
// numbered 1..8 along the boxes, each parent's range the run of its
// children's; no items of kind B. Pairs 1..2 at level 2, 3..6 at level 3,
// 7..10 at level 4.
inline TreeShape sound_tree() {
    TreeShape shape = worked_tree();
    shape.array_spacing = 2;
    shape.pairs[2] = {{1, 2}, {2, 1}};
    shape.pairs[3] = {{3, 5}, {5, 3}, {4, 6}, {6, 4}};
    shape.pairs[4] = {{7, 9}, {9, 7}, {8, 10}, {10, 8}};
    for (TreeShape::Box &box : shape.boxes) box.items_a = box.items_b = 0;
    return shape;
}

inline void install_sound(HostRecords &r, const TreeShape &shape = sound_tree()) {
    r.arena.fill_extents(true);
    r.install(shape);
    // Box b of level 4 (7..14) holds item b - 6; a box of level 3 (3..6) its
    // two children's, a box of level 2 (1..2) its four grandchildren's.
    for (int b = 1; b <= 14; ++b) {
        const int first = b >= 7 ? b - 6 : b >= 3 ? 2 * (b - 3) + 1 : 4 * (b - 1) + 1;
        const int last = b >= 7 ? first : b >= 3 ? first + 1 : first + 3;
        cell(r.tree.first_item_a, b) = first;
        cell(r.tree.last_item_a, b) = last;
        cell(r.tree.first_item_b, b) = 1;
        cell(r.tree.last_item_b, b) = 0;
    }
    r.set_ace(2, 4, 1);
    r.clear_ace_components();
}

// An FMM level 3 of four polar and three azimuth nodes, P = 2, boxes 7..14.
inline void install_fmm_level(HostRecords &r) {
    r.arena.fill_extents(true);
    FmmInput input;
    input.theta = {0.3, 1.1, 1.9, 2.7};
    input.phi = {0.2, 2.3, 4.4};
    input.order = 2;
    input.flags = {{1, 0, 2, -1}, {0, 1, 1, 1}, {1, 1, 0, 0}, {0, 0, 0, 1},
                   {1, 0, 1, 0},  {2, 1, 0, 1}, {1, 1, 1, 1}, {0, 0, 1, 0}};
    install_fmm(r, input);
    std::memset(&r.fmm, 0, sizeof r.fmm);
}

inline void install(Entry e, HostRecords &r) { is_ace(e) ? install_ace(r) : install_fmm_level(r); }

// A regular expression that matches `text` as it stands.
inline std::string literal(const std::string &text) {
    std::string pattern;
    for (char ch : text) {
        if (std::string("\\^$.|?*+()[]{}").find(ch) != std::string::npos) pattern += '\\';
        pattern += ch;
    }
    return pattern;
}

// Checked mode is off before and after every test.
class CheckedModeTest : public RecordingTest {
protected:
    void SetUp() override {
        unsetenv("ACEOPS_CHECK");
        unsetenv("ACEOPS_CHECK_QUIET");
        RecordingTest::SetUp();
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
    void TearDown() override {
        unsetenv("ACEOPS_CHECK");
        unsetenv("ACEOPS_CHECK_QUIET");
        RecordingTest::TearDown();
    }
};

}  // namespace aceops::test

#endif
