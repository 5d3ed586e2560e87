// Checked mode of ACE_ALGORITHM_1 and ACE_ALGORITHM_3_1. Checks run in the
// order a reader would fix them: the record's state and scalars,
// level-indexed arrays, the levels' box runs, box-indexed arrays and
// children, then the pairs.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ace/levels.h"
#include "boundary/method.h"
#include "entry/checked_mode.h"
#include "entry/checker.h"

namespace aceops::entry {

namespace {

// Checks the arguments of one set-up call by walking the records as plain data. The steps build on
// each other: an array element is read only after a check has placed it inside its array, and
// later steps rely on the box runs and children proved by earlier ones. Keep that order when
// adding a check. The records are held by reference and must outlive the object.
class AceSetUpCheck {
public:
    AceSetUpCheck(const TreeGeometry &g, const BoxRanges &t, const AceOperators &ops,
                  const char *method)
        : g_(g),
          t_(t),
          ops_(ops),
          first_(ops.first_level),
          last_(ops.last_level),
          // The comparison of the set-up, made without calling the run time.
          keyword_(boundary::method_is_keyword_quietly(method)),
          levels_(message("AceOperators.first_level..last_level = ", Span{first_, last_})) {}

    // The two elements checked here, first_box(first_level) and last_box(last_level), are required
    // even for an empty level range, so they come before the early return. lo() and hi() read them
    // later without a test of their own.
    void run(double k) const {
        check_record_released();
        check_scalars(k);
        // Levels inside the level-indexed arrays.
        c_.need(t_.first_box, "BoxRanges.first_box", {first_},
                "first_box(first_level) opens the box range of the per-box stores");
        c_.need(t_.last_box, "BoxRanges.last_box", {last_},
                "last_box(last_level) closes the box range of the per-box stores");
        if (first_ > last_) return;  // no level is visited
        check_level_arrays();
        check_box_runs();
        check_box_arrays();
        for (int64_t l = first_; l <= last_; ++l) check_pairs(l);
    }

private:
    // The scalar, box-array and pair checks all ask here which levels list pairs, so they cannot
    // differ on which rules apply to a level.
    bool pair_list(int64_t l) const {
        return ace::is_pair_list_level(l, t_.root_level, first_, keyword_);
    }
    // Reads both ends without a bounds test: l must lie in first_level..last_level, after
    // check_level_arrays has passed.
    LevelBoxes boxes(int64_t l) const {
        return {c_.value(t_.first_box, l), c_.value(t_.last_box, l)};
    }
    // The box range of the per-box stores, first_box(F)..last_box(L).
    int64_t lo() const { return boxes(first_).first; }
    int64_t hi() const { return boxes(last_).last; }

    // Comes first, so a record still in use is reported before any complaint about its numbers. A
    // new array component of the operators needs an entry in this table, or it goes unchecked.
    void check_record_released() const {
        const struct {
            const ArrayDescriptor1 &d;
            const char *field;
        } components[] = {{ops_.translations, "AceOperators.translations"},
                          {ops_.upward_shifts, "AceOperators.upward_shifts"},
                          {ops_.downward_shifts, "AceOperators.downward_shifts"},
                          {ops_.outgoing_a, "AceOperators.outgoing_a"},
                          {ops_.incoming_a, "AceOperators.incoming_a"},
                          {ops_.outgoing_b, "AceOperators.outgoing_b"},
                          {ops_.incoming_b, "AceOperators.incoming_b"},
                          {ops_.has_outgoing_a, "AceOperators.has_outgoing_a"},
                          {ops_.has_incoming_a, "AceOperators.has_incoming_a"},
                          {ops_.has_outgoing_b, "AceOperators.has_outgoing_b"},
                          {ops_.has_incoming_b, "AceOperators.has_incoming_b"}};
        for (const auto &component : components)
            check_released(c_, component.d, component.field, "ACE_ALGORITHM_3_1");
    }

    void check_scalars(double k) const {
        const int64_t order = ops_.order;
        // Tested before the return below, so an order that is too large stops the call even when
        // there are no levels. Negative orders pass.
        if (order > checked_largest_order)
            c_.fail(message("AceOperators.order = ", order, ": above ", checked_largest_order,
                            ", the largest order whose translations (derivatives up to order "
                            "2P = 30) are verified; lower the order (a negative order builds "
                            "empty operators)"));
        // The wavenumber, box edge and near width matter only when some level is built, so an
        // empty range skips them.
        if (first_ > last_) return;
        check_wavenumber(c_, k);
        check_box_edge(c_, g_);
        // Has to stay ahead of the loop over levels below, which counts on the range being short
        // by then.
        check_level_edges(c_, g_, first_, "AceOperators.first_level", last_,
                          "AceOperators.last_level");
        // The near width counts only where a level enumerates offsets; the
        // range is at most 31 levels here.
        bool offset_level = false;
        for (int64_t l = first_; l <= last_; ++l) offset_level |= !pair_list(l);
        // The number of translations grows with the cube of M: M = 1 gives 7^3 - 3^3 = 316, and M
        // = 2 gives 11^3 - 5^3 = 1206.
        const int64_t m = g_.near_width;
        if (offset_level && (m < 0 || m > checked_widest_near_width))
            c_.fail(message("TreeGeometry.near_width = ", m, ": must be 0..",
                            checked_widest_near_width,
                            " (an offset level holds (4M+3)^3 - (2M+1)^3 translations); give "
                            "the near width in boxes"));
    }

    // Once both ends of first_level..last_level lie inside these four arrays, so does each level
    // between them, because an array's bounds form one interval. The later steps read them at any
    // operator level on the strength of this.
    void check_level_arrays() const {
        const std::string why = message("every level of ", levels_,
                                        " is read: declare level-indexed arrays over every level "
                                        "of the tree, or correct the level range");
        c_.need_run(t_.first_box, "BoxRanges.first_box", first_, last_, why);
        c_.need_run(t_.last_box, "BoxRanges.last_box", first_, last_, why);
        c_.need_run(t_.first_pair, "BoxRanges.first_pair", first_, last_, why);
        c_.need_run(t_.last_pair, "BoxRanges.last_pair", first_, last_, why);
    }

    // The levels' box runs: disjoint, ascending, inside the stores' range.
    void check_box_runs() const {
        // Remembers the last level that had boxes, so empty levels in between do not break the
        // comparison.
        int64_t previous_level = 0, previous_last = 0;
        bool seen = false;
        for (int64_t l = first_; l <= last_; ++l) {
            const LevelBoxes b = boxes(l);
            if (b.empty()) continue;
            // Ends are inclusive: after boxes 10..20, a level starting at 20 stops and one
            // starting at 21 passes. A gap, such as starting at 25, is allowed here.
            if (seen && b.first <= previous_last)
                c_.fail(message("BoxRanges.first_box(", l, ") = ", b.first, ": level ", l,
                                "'s boxes ", Span{b.first, b.last}, " overlap or precede level ",
                                previous_level, "'s boxes up to ", previous_last,
                                "; the levels' box runs must be disjoint and ascending: number "
                                "the boxes level by level, coarse to fine"));
            // Ascending runs alone do not ensure this when the first or last level is empty. If
            // first_level holds 50..49 and the next level 10..20, the stores' range opens at 50
            // and box 10 would fall before it.
            if (b.first < lo() || b.last > hi()) {
                // When both ends stick out, the lower one is reported.
                const bool below = b.first < lo();
                c_.fail(message(below ? "BoxRanges.first_box(" : "BoxRanges.last_box(", l,
                                ") = ", below ? b.first : b.last, ": level ", l,
                                "'s boxes lie outside the box range "
                                "first_box(first_level)..last_box(last_level) = ",
                                Span{lo(), hi()},
                                " of the per-box stores; number the boxes level by level"));
            }
            seen = true;
            previous_level = l;
            previous_last = b.last;
        }
    }

    // Boxes of the levels inside the box-indexed arrays, children in the
    // next level.
    void check_box_arrays() const {
        // Grid positions are read only for a pair at a pair-list level.
        bool reads_grid = false;
        // One pair at one pair-list level is enough to require coordinate_row for the boxes of all
        // operator levels. Without such a pair the host may leave that array undescribed.
        for (int64_t l = first_; l <= last_; ++l)
            if (pair_list(l) && c_.value(t_.last_pair, l) >= c_.value(t_.first_pair, l))
                reads_grid = true;
        for (int64_t l = first_; l <= last_; ++l) {
            const LevelBoxes b = boxes(l);
            if (b.empty()) {
                // A level without boxes has no arrays to check, but the next level may still have
                // boxes, and these would have no parent. The test on last_ keeps boxes(l + 1)
                // inside the checked levels.
                if (l < last_) check_children_tile(l, b, boxes(l + 1));
                continue;
            }
            const std::string why =
                message("every box of level ", l, " (boxes ", Span{b.first, b.last},
                        ") is read: declare box-indexed arrays over every "
                        "box of the tree");
            if (reads_grid)
                c_.need_run(t_.coordinate_row, "BoxRanges.coordinate_row", b.first, b.last, why);
            c_.need_run(t_.first_item_a, "BoxRanges.first_item_a", b.first, b.last, why);
            c_.need_run(t_.last_item_a, "BoxRanges.last_item_a", b.first, b.last, why);
            c_.need_run(t_.first_item_b, "BoxRanges.first_item_b", b.first, b.last, why);
            c_.need_run(t_.last_item_b, "BoxRanges.last_item_b", b.first, b.last, why);
            if (l == last_) {
                // Operators may end above the finest level, where boxes rightly have children, so
                // the childless rule is applied only when last_level is finest_level itself.
                if (l == g_.finest_level) check_finest_childless(b);
                continue;
            }
            // Must come before the tiling check, which reads the same descendant elements untested
            // and relies on each children range lying inside the next level.
            check_children(l, b, boxes(l + 1));
            check_children_tile(l, b, boxes(l + 1));
        }
    }

    // Each box's children are boxes of the next level.
    void check_children(int64_t l, const LevelBoxes &b, const LevelBoxes &next) const {
        const std::string why = message("the children at level ", l + 1, " of every box of level ",
                                        l, " (boxes ", Span{b.first, b.last}, ") are read");
        c_.need_run(t_.first_descendant, "BoxRanges.first_descendant", b.first, b.last, l + 1, why);
        c_.need_run(t_.last_descendant, "BoxRanges.last_descendant", b.first, b.last, l + 1, why);
        for (int64_t box = b.first; box <= b.last; ++box) {
            const int64_t c1 = c_.value(t_.first_descendant, box, l + 1);
            const int64_t c2 = c_.value(t_.last_descendant, box, l + 1);
            // A box with c2 < c1 has no children, and its two numbers are not looked at further.
            // With next = 21..28, children 25..28 pass and 27..30 stop. If the next level is
            // empty, any box with children stops, since no range fits between ends that run
            // backwards.
            if (c2 < c1 || (c1 >= next.first && c2 <= next.last)) continue;
            const bool below = c1 < next.first;
            c_.fail(message(below ? "BoxRanges.first_descendant(" : "BoxRanges.last_descendant(",
                            box, ", ", l + 1, ") = ", below ? c1 : c2, ": the children ",
                            Span{c1, c2}, " of box ", box, " (level ", l,
                            ") are not boxes of level ", l + 1,
                            next.empty() ? std::string(", which has none")
                                         : message(" (boxes ", Span{next.first, next.last}, ")"),
                            "; a box's children must be boxes of the next level"));
        }
    }

    // Every box of level l + 1 is the child of exactly one box of level l:
    // the children ranges of level l's boxes, each already inside the next
    // level, tile its run. A host whose by-level arrays lost their lower
    // bounds (declared (4) where the levels are 0..3) shows here first: the
    // library's level l + 1 is then the host's level l, whose boxes have no
    // parent among "level l".
    void check_children_tile(int64_t l, const LevelBoxes &b, const LevelBoxes &next) const {
        struct Children {
            int64_t first, last, box;
        };
        // Boxes without children are left out, so the sweep below meets only real runs.
        std::vector<Children> runs;
        for (int64_t box = b.first; box <= b.last; ++box) {
            const int64_t c1 = c_.value(t_.first_descendant, box, l + 1);
            const int64_t c2 = c_.value(t_.last_descendant, box, l + 1);
            if (c1 <= c2) runs.push_back({c1, c2, box});
        }
        // Boxes may list their children in any order, so the runs are sorted by first child. The
        // box number breaks ties, which makes the message the same each time when two boxes claim
        // the same first child.
        std::sort(runs.begin(), runs.end(), [](const Children &x, const Children &y) {
            return x.first != y.first ? x.first < y.first : x.box < y.box;
        });
        auto no_parent = [&](int64_t orphan) {
            c_.fail(message(
                "BoxRanges.first_box(", l + 1, ")..last_box(", l + 1,
                ") = ", Span{next.first, next.last}, ": box ", orphan, " of level ", l + 1,
                " is the child of no box of level ", l,
                b.empty()
                    ? std::string(" (it has none)")
                    : message(" (boxes ", Span{b.first, b.last}, ", children first_descendant(b, ",
                              l + 1, ")..last_descendant(b, ", l + 1, "))"),
                "; every box below the first level has one parent: describe the by-level "
                "arrays with the tree's level numbers as bounds (levels 0..3 as first_box(0:3), "
                "not first_box(4))"));
        };
        // The lowest box of the next level not yet given a parent. For 21..28 with runs 21..24 and
        // 25..28 it goes 21, 25, 29 and the level is tiled. With 21..24 and 26..28, box 25 is the
        // orphan.
        int64_t expected = next.first;
        const Children *previous = nullptr;
        for (const Children &run : runs) {
            // Cannot hold for the first run, because check_children has shown that no run starts
            // before next.first. So previous is set whenever the message reads it.
            if (run.first < expected)
                c_.fail(message("BoxRanges.first_descendant(", run.box, ", ", l + 1,
                                ") = ", run.first, ": the children ", Span{run.first, run.last},
                                " of box ", run.box, " (level ", l, ") overlap the children ",
                                Span{previous->first, previous->last}, " of box ", previous->box,
                                "; every box of level ", l + 1,
                                " is the child of exactly one box: give each box its own run of "
                                "children"));
            if (run.first > expected) no_parent(expected);
            expected = run.last + 1;
            previous = &run;
        }
        // Catches boxes left over after the last run. With no runs at all, expected is still
        // next.first, so the first box of the next level is named.
        if (!next.empty() && expected <= next.last) no_parent(expected);
    }

    // The boxes of finest_level have no children. Looked at only where the
    // host's descendant arrays reach the level below (a table by box alone,
    // with a level stride of 0, reaches every level): children there mean
    // that the by-level arrays were described with their levels shifted, so
    // that the library's finest level is the host's level above it.
    void check_finest_childless(const LevelBoxes &b) const {
        // One level past the operator range, so no earlier check has covered it; each element is
        // tested with reaches() before it is read.
        const int64_t below = last_ + 1;
        for (int64_t box = b.first; box <= b.last; ++box) {
            // Arrays that end at the finest level are legal, so falling short here ends the check
            // quietly instead of stopping the call.
            if (!Checker::reaches(t_.first_descendant, {box, below}) ||
                !Checker::reaches(t_.last_descendant, {box, below}))
                return;
            const int64_t c1 = c_.value(t_.first_descendant, box, below);
            const int64_t c2 = c_.value(t_.last_descendant, box, below);
            if (c1 > c2) continue;
            c_.fail(message("BoxRanges.first_descendant(", box, ", ", below, ")..last_descendant(",
                            box, ", ", below, ") = ", Span{c1, c2}, ": box ", box, " of level ",
                            last_,
                            " = TreeGeometry.finest_level has children; the finest "
                            "level's boxes have none: describe the by-level arrays with the "
                            "tree's level numbers as bounds (levels 0..3 as first_box(0:3), not "
                            "first_box(4)), or correct finest_level"));
        }
    }

    // The pairs of level l inside pair_boxes, their boxes boxes of level l
    // inside the range, and at pair-list levels two distinct grid positions.
    void check_pairs(int64_t l) const {
        // Returns before pair_boxes is touched, so a level without pairs makes no demand on that
        // array.
        const int64_t p1 = c_.value(t_.first_pair, l), p2 = c_.value(t_.last_pair, l);
        if (p2 < p1) return;
        const LevelBoxes level_boxes = boxes(l);
        const std::string why =
            message("the pairs first_pair(", l, ")..last_pair(", l, ") = ", Span{p1, p2},
                    " are read, each with its two boxes (1..2)");
        // Row p1 with column 1 and row p2 with column 2 are opposite corners of the block read
        // below; since bounds are intervals, the rest of the block is inside too.
        c_.need(t_.pair_boxes, "BoxRanges.pair_boxes", {p1, 1}, why);
        c_.need(t_.pair_boxes, "BoxRanges.pair_boxes", {p2, 2}, why);
        for (int64_t j = p1; j <= p2; ++j) {
            int64_t pair[2];
            for (int64_t s = 1; s <= 2; ++s) {
                const int64_t box = c_.value(t_.pair_boxes, j, s);
                // The level test below would also refuse such a box, as the level's own boxes lie
                // within this range. Testing the wider range first gives a message that fits a box
                // number belonging to no operator level.
                if (box < lo() || box > hi())
                    c_.fail(message("BoxRanges.pair_boxes(", j, ", ", s, ") = ", box,
                                    ": outside the box range ", Span{lo(), hi()}, " of ", levels_,
                                    "; a pair of level ", l,
                                    " joins two boxes of the operator levels"));
                // For a level without boxes, first is above last, so any box fails one of the two
                // comparisons and the pair stops here.
                if (box < level_boxes.first || box > level_boxes.last)
                    c_.fail(message(
                        "BoxRanges.pair_boxes(", j, ", ", s, ") = ", box, ": not a box of level ",
                        l,
                        level_boxes.empty()
                            ? std::string(", which has none")
                            : message(" (boxes ", Span{level_boxes.first, level_boxes.last}, ")"),
                        "; a pair of level ", l,
                        " joins two boxes of that level: list it under the level of its boxes"));
                // The columns of pair_boxes count from 1 and the C++ array from 0.
                pair[s - 1] = box;
            }
            if (pair_list(l)) check_pair_positions(l, j, pair);
        }
    }

    // Follows box to row to position: coordinate_row gives the box's row in box_coordinates, whose
    // columns 1..3 are the grid position. Both boxes are already known to be boxes of level l.
    void check_pair_positions(int64_t l, int64_t j, const int64_t (&pair)[2]) const {
        int64_t position[2][3];
        for (int s = 0; s < 2; ++s) {
            c_.need(
                t_.coordinate_row, "BoxRanges.coordinate_row", {pair[s]},
                message("pair-list level ", l, " reads the grid position of pair box ", pair[s]));
            // The row is a number from the host that no earlier step has looked at, so it must be
            // checked against box_coordinates before it is used as an index.
            const int64_t row = c_.value(t_.coordinate_row, pair[s]);
            const std::string why = message("BoxRanges.coordinate_row(", pair[s], ") = ", row,
                                            " is read as a row of box_coordinates, axes 1..3");
            // Axes 1 and 3 are the ends of the run, so axis 2 needs no check of its own.
            c_.need(g_.box_coordinates, "TreeGeometry.box_coordinates", {row, 1}, why);
            c_.need(g_.box_coordinates, "TreeGeometry.box_coordinates", {row, 3}, why);
            for (int axis = 0; axis < 3; ++axis)
                position[s][axis] = c_.value(g_.box_coordinates, row, axis + 1);
        }
        // Comparing bytes is exact here because int64_t has no padding. (3, 1, 4) against (3, 1,
        // 5) passes; equal positions stop, whether the pair names one box twice or two boxes at
        // the same place.
        if (std::memcmp(position[0], position[1], sizeof position[0]) == 0)
            c_.fail(message("BoxRanges.pair_boxes(", j, ", 1..2) = (", pair[0], ", ", pair[1],
                            "): both boxes lie at grid position (", position[0][0], ", ",
                            position[0][1], ", ", position[0][2], ") of pair-list level ", l,
                            ", a translation vector of length 0; list only pairs of boxes at "
                            "distinct positions"));
    }

    const Checker c_{"ACE_ALGORITHM_1"};
    const TreeGeometry &g_;
    const BoxRanges &t_;
    const AceOperators &ops_;
    int64_t first_, last_;
    bool keyword_;
    std::string levels_;
};

}  // namespace

// The pointers are dereferenced without a test, so the caller must pass non-null ones. The
// checking object lives only for this call.
void check_ace_set_up(const double *k, const TreeGeometry *geometry, const BoxRanges *tree,
                      const AceOperators *ops, const char *method) {
    AceSetUpCheck(*geometry, *tree, *ops, method).run(*k);
}

// Checks only the box ranges of the operator levels; pairs, children and items are not looked at.
// As in the set-up, the two outer elements are required even when the level range is empty, and
// the whole run only when it is not.
void check_ace_release(const BoxRanges *tree, const AceOperators *ops) {
    const Checker c("ACE_ALGORITHM_3_1");
    const int64_t first = ops->first_level, last = ops->last_level;
    c.need(tree->first_box, "BoxRanges.first_box", {first},
           "first_box(first_level) opens the box range of the per-box stores");
    c.need(tree->last_box, "BoxRanges.last_box", {last},
           "last_box(last_level) closes the box range of the per-box stores");
    if (first > last) return;
    const std::string why =
        message("every level of AceOperators.first_level..last_level = ", Span{first, last},
                " is released: pass the tree record of the set-up");
    c.need_run(tree->first_box, "BoxRanges.first_box", first, last, why);
    c.need_run(tree->last_box, "BoxRanges.last_box", first, last, why);
}

}  // namespace aceops::entry
