// Checked mode of ACE_ALGORITHM_1 and ACE_ALGORITHM_3_1. Checks run in the
// order a reader would fix them: the record's state and scalars,
// level-indexed arrays, the levels' box runs, box-indexed arrays and
// children, then the pairs; the notes on the method come last, when no
// guarantee is broken.
#include <algorithm>
#include <array>
#include <initializer_list>
#include <string>
#include <vector>

#include "ace/levels.h"
#include "boundary/field_names.h"
#include "boundary/method.h"
#include "checked/checked_mode.h"
#include "checked/checker.h"
#include "checked/method_notes.h"

namespace aceops::checked {

namespace {

namespace ace_field = boundary::ace_field;
namespace tree_field = boundary::tree_field;
using boundary::GeometryView;
using boundary::TreeArrays;
using boundary::TreeView;

// The advice on a matrix kept the other way round, when the first indices
// read are indices of it one way or the other: inside its first dimension,
// with strides that run into the next column, or outside it but inside its
// second, with the first as long as the columns.
std::string advice_if_transposed(const HostMatrix<int32_t> &matrix, const IndexRange &first_indices,
                                 int columns) {
    const auto &dim = matrix.words().dim;
    const auto inside = [&](const ArrayDimension &d) {
        return !first_indices.empty() && d.extent > 0 && first_indices.lower >= d.lower &&
               static_cast<uint64_t>(first_indices.upper) - static_cast<uint64_t>(d.lower) <
                   static_cast<uint64_t>(d.extent);
    };
    std::string why;
    if (inside(dim[0]))
        why = boundary::runs_into_next_column(matrix, first_indices);
    else if (dim[0].extent == columns && inside(dim[1]))
        why = message("described as (", dim[0].extent, ", ", dim[1].extent, "), its first indices ",
                      first_indices, " lie in its second dimension");
    return why.empty() ? why : boundary::transposed_advice(matrix, why, columns);
}

class AceSetUpCheck {
public:
    AceSetUpCheck(const Checker &checker, const GeometryView &geometry, const TreeView &tree,
                  const AceOperators &ops, bool keyword)
        : checker_(checker),
          geometry_(geometry),
          tree_(tree),
          arrays_(tree.arrays()),
          ops_(ops),
          first_(ops.first_level),
          last_(ops.last_level),
          keyword_(keyword),
          levels_(message(ace_field::first_level, "..last_level = ", IndexRange{first_, last_})) {}

    void check_all(double k) const {
        check_record_released();
        check_scalars(k);
        // Levels inside the level-indexed arrays.
        checker_.need(arrays_.first_box,
                      "first_box(first_level) opens the box range of the per-box stores", first_);
        checker_.need(arrays_.last_box,
                      "last_box(last_level) closes the box range of the per-box stores", last_);
        if (first_ > last_) return;  // no level is visited
        check_level_arrays();
        check_box_runs();
        check_box_arrays();
        for (int64_t l = first_; l <= last_; ++l) check_pairs(l);
        for (int64_t l = first_; l <= last_; ++l)
            if (pair_list(l)) check_pair_positions(l);
    }

private:
    bool pair_list(int64_t l) const {
        return ace::is_pair_list_level(l, tree_.root_level(), first_, keyword_);
    }
    // The box range of the per-box stores, first_box(F)..last_box(L).
    IndexRange box_range() const { return tree_.box_range(first_, last_); }

    void check_record_released() const {
        const struct {
            const ArrayDescriptor1 &d;
            const char *field;
        } components[] = {{ops_.translations, ace_field::translations},
                          {ops_.upward_shifts, ace_field::upward_shifts},
                          {ops_.downward_shifts, ace_field::downward_shifts},
                          {ops_.outgoing_a, ace_field::outgoing_a},
                          {ops_.incoming_a, ace_field::incoming_a},
                          {ops_.outgoing_b, ace_field::outgoing_b},
                          {ops_.incoming_b, ace_field::incoming_b},
                          {ops_.has_outgoing_a, ace_field::has_outgoing_a},
                          {ops_.has_incoming_a, ace_field::has_incoming_a},
                          {ops_.has_outgoing_b, ace_field::has_outgoing_b},
                          {ops_.has_incoming_b, ace_field::has_incoming_b}};
        for (const auto &component : components)
            check_no_storage(checker_, component.d, component.field, "ACE_ALGORITHM_3_1");
    }

    void check_scalars(double k) const {
        const int64_t order = ops_.order;
        if (order > ACEOPS_LARGEST_VERIFIED_ORDER)
            checker_.fail(message(ace_field::order, " = ", order, ": above ",
                                  ACEOPS_LARGEST_VERIFIED_ORDER,
                                  ", the largest order whose translations (derivatives up to order "
                                  "2P = ",
                                  ACEOPS_LARGEST_DERIVATIVE_ORDER,
                                  ") are verified; lower the order (a negative order builds empty "
                                  "operators)"));
        if (first_ > last_) return;
        check_wavenumber(checker_, k);
        check_box_edge(checker_, geometry_.box_edge());
        check_level_edges(checker_, geometry_.finest_level(), first_, ace_field::first_level, last_,
                          ace_field::last_level);
        // The near width counts only where a level enumerates offsets; the
        // range is at most ACEOPS_LARGEST_LEVEL_SPAN + 1 levels here.
        bool offset_level = false;
        for (int64_t l = first_; l <= last_; ++l) offset_level |= !pair_list(l);
        const int64_t m = geometry_.near_width();
        if (offset_level && (m < 0 || m > widest_near_width))
            checker_.fail(message(boundary::geometry_field::near_width, " = ", m, ": must be 0..",
                                  widest_near_width,
                                  " (an offset level holds (4M+3)^3 - (2M+1)^3 translations); give "
                                  "the near width in boxes"));
    }

    void check_level_arrays() const {
        const std::string why = message("every level of ", levels_,
                                        " is read: declare level-indexed arrays over every level "
                                        "of the tree, or correct the level range");
        for (const auto *array :
             {&arrays_.first_box, &arrays_.last_box, &arrays_.first_pair, &arrays_.last_pair})
            checker_.need_run(*array, first_, last_, why);
    }

    // The levels' box runs: disjoint, ascending, inside the stores' range.
    void check_box_runs() const {
        const IndexRange range = box_range();
        int64_t previous_level = 0, previous_last = 0;
        bool seen = false;
        for (int64_t l = first_; l <= last_; ++l) {
            const IndexRange b = tree_.boxes(l);
            if (b.empty()) continue;
            if (seen && b.lower <= previous_last)
                checker_.fail(message(
                    tree_field::first_box, "(", l, ") = ", b.lower, ": level ", l, "'s boxes ", b,
                    " overlap or precede level ", previous_level, "'s boxes up to ", previous_last,
                    "; the levels' box runs must be disjoint and ascending: number "
                    "the boxes level by level, coarse to fine"));
            if (b.lower < range.lower || b.upper > range.upper) {
                const bool below = b.lower < range.lower;
                checker_.fail(message(below ? tree_field::first_box : tree_field::last_box, "(", l,
                                      ") = ", below ? b.lower : b.upper, ": level ", l,
                                      "'s boxes lie outside the box range "
                                      "first_box(first_level)..last_box(last_level) = ",
                                      range,
                                      " of the per-box stores; number the boxes level by level"));
            }
            seen = true;
            previous_level = l;
            previous_last = b.upper;
        }
    }

    // Boxes of the levels inside the box-indexed arrays, children in the
    // next level.
    void check_box_arrays() const {
        // Grid positions are read only for a pair at a pair-list level.
        bool reads_grid = false;
        for (int64_t l = first_; l <= last_; ++l)
            if (pair_list(l) && !tree_.pairs(l).empty()) reads_grid = true;
        for (int64_t l = first_; l <= last_; ++l) {
            const IndexRange b = tree_.boxes(l);
            if (b.empty()) {
                if (l < last_) check_children_tile(l, b, tree_.boxes(l + 1));
                continue;
            }
            const std::string why = message("every box of level ", l, " (boxes ", b,
                                            ") is read: declare box-indexed arrays over every "
                                            "box of the tree");
            if (reads_grid) checker_.need_run(arrays_.coordinate_row, b.lower, b.upper, why);
            for (const auto *items : {&arrays_.first_item_a, &arrays_.last_item_a,
                                      &arrays_.first_item_b, &arrays_.last_item_b})
                checker_.need_run(*items, b.lower, b.upper, why);
            if (l == last_) {
                if (l == geometry_.finest_level()) check_finest_childless(b);
                continue;
            }
            check_children(l, b, tree_.boxes(l + 1));
            check_children_tile(l, b, tree_.boxes(l + 1));
        }
    }

    // Each box's children are boxes of the next level.
    void check_children(int64_t l, const IndexRange &b, const IndexRange &next) const {
        const std::string why = message("the children at level ", l + 1, " of every box of level ",
                                        l, " (boxes ", b, ") are read");
        checker_.need_run(arrays_.first_descendant, b.lower, b.upper, l + 1, why);
        checker_.need_run(arrays_.last_descendant, b.lower, b.upper, l + 1, why);
        for (int64_t box = b.lower; box <= b.upper; ++box) {
            const IndexRange children = tree_.children(box, l);
            if (children.empty() || (children.lower >= next.lower && children.upper <= next.upper))
                continue;
            const bool below = children.lower < next.lower;
            checker_.fail(message(
                below ? tree_field::first_descendant : tree_field::last_descendant, "(", box, ", ",
                l + 1, ") = ", below ? children.lower : children.upper, ": the children ", children,
                " of box ", box, " (level ", l, ") are not boxes of level ", l + 1,
                next.empty() ? std::string(", which has none") : message(" (boxes ", next, ")"),
                "; a box's children must be boxes of the next level"));
        }
    }

    // Every box of level l + 1 is the child of exactly one box of level l:
    // the children ranges of level l's boxes, each already inside the next
    // level, tile its run. A host whose by-level arrays lost their lower
    // bounds (declared (4) where the levels are 0..3) shows here first: the
    // library's level l + 1 is then the host's level l, whose boxes have no
    // parent among "level l".
    void check_children_tile(int64_t l, const IndexRange &b, const IndexRange &next) const {
        struct Children {
            IndexRange boxes;
            int64_t parent;
        };
        std::vector<Children> runs;
        for (int64_t box = b.lower; box <= b.upper; ++box) {
            const IndexRange children = tree_.children(box, l);
            if (!children.empty()) runs.push_back({children, box});
        }
        // By first child: a tree may number children out of their parents' order.
        std::sort(runs.begin(), runs.end(), [](const Children &x, const Children &y) {
            return x.boxes.lower != y.boxes.lower ? x.boxes.lower < y.boxes.lower
                                                  : x.parent < y.parent;
        });
        auto no_parent = [&](int64_t orphan) {
            checker_.fail(message(
                tree_field::first_box, "(", l + 1, ")..last_box(", l + 1, ") = ", next, ": box ",
                orphan, " of level ", l + 1, " is the child of no box of level ", l,
                b.empty() ? std::string(" (it has none)")
                          : message(" (boxes ", b, ", children first_descendant(b, ", l + 1,
                                    ")..last_descendant(b, ", l + 1, "))"),
                "; every box below the first level has one parent: describe the by-level "
                "arrays with the tree's level numbers as bounds (levels 0..3 as first_box(0:3), "
                "not first_box(4))"));
        };
        int64_t expected = next.lower;
        const Children *previous = nullptr;
        for (const Children &run : runs) {
            if (run.boxes.lower < expected)
                checker_.fail(
                    message(tree_field::first_descendant, "(", run.parent, ", ", l + 1,
                            ") = ", run.boxes.lower, ": the children ", run.boxes, " of box ",
                            run.parent, " (level ", l, ") overlap the children ", previous->boxes,
                            " of box ", previous->parent, "; every box of level ", l + 1,
                            " is the child of exactly one box: give each box its own run of "
                            "children"));
            if (run.boxes.lower > expected) no_parent(expected);
            expected = run.boxes.upper + 1;
            previous = &run;
        }
        if (!next.empty() && expected <= next.upper) no_parent(expected);
    }

    // The boxes of finest_level have no children. The call never reads a
    // child of the finest level, so an element there is the host's word
    // only where the table is by box alone (a level stride of 0: every level
    // reads the box's one entry): children there mean that the by-level
    // arrays were described with their levels shifted, so that the
    // library's finest level is the host's level above it. A (box, level)
    // table longer than the tree may hold anything below the finest level.
    void check_finest_childless(const IndexRange &b) const {
        if (arrays_.first_descendant.words().dim[1].stride != 0 ||
            arrays_.last_descendant.words().dim[1].stride != 0)
            return;
        const int64_t below = last_ + 1;
        for (int64_t box = b.lower; box <= b.upper; ++box) {
            if (!Checker::reaches(arrays_.first_descendant, box, below) ||
                !Checker::reaches(arrays_.last_descendant, box, below))
                return;
            const IndexRange children = tree_.children(box, last_);
            if (children.empty()) continue;
            checker_.fail(
                message(tree_field::first_descendant, "(", box, ", ", below, ")..last_descendant(",
                        box, ", ", below, ") = ", children, ": box ", box, " of level ", last_,
                        " = ", boundary::geometry_field::finest_level,
                        " has children; the finest "
                        "level's boxes have none: describe the by-level arrays with the "
                        "tree's level numbers as bounds (levels 0..3 as first_box(0:3), not "
                        "first_box(4)), or correct finest_level"));
        }
    }

    // The pairs of level l inside pair_boxes, their boxes boxes of level l
    // inside the range.
    void check_pairs(int64_t l) const {
        const IndexRange pairs = tree_.pairs(l);
        if (pairs.empty()) return;
        const IndexRange range = box_range(), level_boxes = tree_.boxes(l);
        const auto why = [&] {
            return message("the pairs first_pair(", l, ")..last_pair(", l, ") = ", pairs,
                           " are read, each with its two boxes (1..2)",
                           advice_if_transposed(arrays_.pair_boxes, pairs, 2));
        };
        checker_.need(arrays_.pair_boxes, why, pairs.lower, 1);
        checker_.need(arrays_.pair_boxes, why, pairs.upper, 2);
        for (int64_t j = pairs.lower; j <= pairs.upper; ++j) {
            for (int64_t s = 1; s <= 2; ++s) {
                const int64_t box = s == 1 ? tree_.receiving_box(j) : tree_.partner_box(j);
                if (!range.contains(box))
                    checker_.fail(message(tree_field::pair_boxes, "(", j, ", ", s, ") = ", box,
                                          ": outside the box range ", range, " of ", levels_,
                                          "; a pair of level ", l,
                                          " joins two boxes of the operator levels"));
                if (!level_boxes.contains(box))
                    checker_.fail(message(
                        tree_field::pair_boxes, "(", j, ", ", s, ") = ", box,
                        ": not a box of level ", l,
                        level_boxes.empty() ? std::string(", which has none")
                                            : message(" (boxes ", level_boxes, ")"),
                        "; a pair of level ", l,
                        " joins two boxes of that level: list it under the level of its boxes"));
            }
        }
    }

    // At a pair-list level each pair's two boxes lie at distinct grid
    // positions, their rows inside box_coordinates. A box_coordinates kept
    // the other way round shows in either way, and the line says so.
    void check_pair_positions(int64_t l) const {
        const IndexRange pairs = tree_.pairs(l);
        if (pairs.empty()) return;
        for (int64_t j = pairs.lower; j <= pairs.upper; ++j)
            for (const int64_t box : {tree_.receiving_box(j), tree_.partner_box(j)})
                checker_.need(
                    arrays_.coordinate_row,
                    [&] {
                        return message("pair-list level ", l,
                                       " reads the grid position of pair box ", box);
                    },
                    box);
        const std::string advice =
            advice_if_transposed(geometry_.box_coordinates(), tree_.pair_rows(l), 3);
        for (int64_t j = pairs.lower; j <= pairs.upper; ++j) {
            const int64_t pair[2] = {tree_.receiving_box(j), tree_.partner_box(j)};
            std::array<int32_t, 3> position[2];
            for (int s = 0; s < 2; ++s) {
                const int64_t row = tree_.coordinate_row(pair[s]);
                const auto why = [&] {
                    return message(tree_field::coordinate_row, "(", pair[s], ") = ", row,
                                   " is read as a row of box_coordinates, axes 1..3", advice);
                };
                checker_.need(geometry_.box_coordinates(), why, row, 1);
                checker_.need(geometry_.box_coordinates(), why, row, 3);
                position[s] = geometry_.grid_position(row);
            }
            if (position[0] == position[1])
                checker_.fail(
                    message(tree_field::pair_boxes, "(", j, ", 1..2) = (", pair[0], ", ", pair[1],
                            "): both boxes lie at grid position (", position[0][0], ", ",
                            position[0][1], ", ", position[0][2], ") of pair-list level ", l,
                            ", a translation vector of length 0; list only pairs of boxes at "
                            "distinct positions",
                            advice));
        }
    }

    const Checker &checker_;
    const GeometryView &geometry_;
    const TreeView &tree_;
    const TreeArrays &arrays_;
    const AceOperators &ops_;
    int64_t first_, last_;
    bool keyword_;
    std::string levels_;
};

}  // namespace

void check_ace_set_up(const char *entry_point, double k, const GeometryView &geometry,
                      const TreeView &tree, const AceOperators &ops, const char *method,
                      const QuietNotes &quiet) {
    Checker checker(entry_point, quiet);
    // The comparison of the set-up, made without calling the run time.
    const bool keyword = boundary::method_is_keyword_quietly(method);
    AceSetUpCheck(checker, geometry, tree, ops, keyword).check_all(k);
    note_method(checker, geometry, tree, ops, method, keyword);
}

void check_ace_release(const char *entry_point, const TreeView &tree, const AceOperators &ops) {
    const Checker checker(entry_point, {});
    const TreeArrays &arrays = tree.arrays();
    const int64_t first = ops.first_level, last = ops.last_level;
    checker.need(arrays.first_box,
                 "first_box(first_level) opens the box range of the per-box stores", first);
    checker.need(arrays.last_box, "last_box(last_level) closes the box range of the per-box stores",
                 last);
    if (first > last) return;
    const std::string why = message("every level of ", ace_field::first_level,
                                    "..last_level = ", IndexRange{first, last},
                                    " is released: pass the tree record of the set-up");
    checker.need_run(arrays.first_box, first, last, why);
    checker.need_run(arrays.last_box, first, last, why);
}

}  // namespace aceops::checked
