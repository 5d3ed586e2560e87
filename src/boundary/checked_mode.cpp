// Every message names the record and field, the index and the value found,
// the rule it breaks and what the host should do. Checks run in the order a
// reader would fix them: scalars, level-indexed arrays, the levels' box runs,
// box-indexed arrays, then the pairs. Nothing here calls the run time.
#include "boundary/checked_mode.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "boundary/report.h"
#include "kernels/layout.h"

namespace aceops::boundary {

namespace {

std::string text(int64_t v) { return std::to_string(v); }
// 17 significant digits identify a double exactly, so the message shows the value that failed, not
// a rounded neighbour. The longest such text has 24 characters and fits the buffer.
std::string text(double v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.17g", v);
    return buffer;
}
std::string span(int64_t first, int64_t last) { return text(first) + ".." + text(last); }
// 16 digits, the prefix and the terminator need 19 characters at most.
std::string hex(uint64_t v) {
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "0x%llx", static_cast<unsigned long long>(v));
    return buffer;
}

// Writes the index as the host's source would, for instance (7, 2) for box 7 at level 2, so it can
// follow an array name directly.
template <std::size_t R>
std::string index_text(const int64_t (&index)[R]) {
    std::string s = "(";
    for (std::size_t i = 0; i < R; ++i) s += (i == 0 ? "" : ", ") + text(index[i]);
    return s + ")";
}

// The extent is tested before the cast: an extent of -1 would turn into the largest unsigned value
// and admit nearly any index. With lower 0 and extent 4, the indices 0..3 pass.
bool contains(const ArrayDimension &d, int64_t i) {
    // Unsigned difference: exact whenever i >= lower, whatever the magnitudes.
    return d.extent > 0 && i >= d.lower &&
           static_cast<uint64_t>(i) - static_cast<uint64_t>(d.lower) <
               static_cast<uint64_t>(d.extent);
}

// Serves messages, so it has to cope with the broken descriptors being reported. Lower 0 and
// extent 4 give "0..3"; where lower + extent - 1 leaves 64 bits, the text falls back to the lower
// bound and the extent.
std::string bounds_text(const ArrayDimension &d) {
    if (d.extent <= 0) return "none (extent " + text(d.extent) + ")";
    int64_t upper = 0;
    if (__builtin_add_overflow(d.lower, d.extent - 1, &upper))
        return "from " + text(d.lower) + " (extent " + text(d.extent) + ")";
    return span(d.lower, upper);
}

// T(P) in 64 bits; the orders checked here are small.

class Checker {
public:
    // Binds the checks of one call to the name of the entry point, which starts each report. The
    // pointer is kept, not the text; the callers here pass string literals, which outlive the
    // checker.
    explicit Checker(const char *entry_point) : entry_point_(entry_point) {}

    // Does not return, and the checks depend on that: after a failed test, the code below goes on
    // to read elements and use values as if the test had held.
    [[noreturn]] void fail(const std::string &message) const {
        fail_bad_input(entry_point_, message);
    }

    // Element `index` of a host array that the call reads: the base must be
    // set and every index inside the descriptor's bounds. `need` says why the
    // call reads it and what to do.
    template <class D, std::size_t R>
    void need(const D &d, const char *name, const int64_t (&index)[R],
              const std::string &need) const {
        // An index list of the wrong rank stops the compilation instead of reading past the
        // dimensions.
        static_assert(sizeof(d.dim) / sizeof(ArrayDimension) == R, "one index per dimension");
        const std::string at = std::string(name) + index_text(index);
        // The base comes before the bounds, because an array that was never associated may still
        // carry plausible bounds.
        if (d.base == nullptr)
            fail(at + ": the array's base address is null; " + need +
                 ": describe the host's array before the call");
        // Dimensions are reported counting from 1. A rank-1 array leaves the dimension out, since
        // there is just one to name.
        for (std::size_t i = 0; i < R; ++i)
            if (!contains(d.dim[i], index[i]))
                fail(at + ": index " + (R > 1 ? "in dimension " + text(int64_t(i + 1)) + " " : "") +
                     "outside the array's bounds " + bounds_text(d.dim[i]) + "; " + need);
    }

    // An element already checked by need().
    template <class T, class D, std::size_t R>
    static T read(const D &d, const int64_t (&index)[R]) {
        // Strides are in bytes and the base addresses the element at the lower bounds, so sections
        // with gaps are read correctly too. For a contiguous int32 array with lower bound 0 and
        // stride 4, index 3 lies at offset 12. The copy through memcpy asks nothing of the
        // element's alignment.
        int64_t offset = 0;
        for (std::size_t i = 0; i < R; ++i) offset += (index[i] - d.dim[i].lower) * d.dim[i].stride;
        T value;
        std::memcpy(&value, static_cast<const std::byte *>(d.base) + offset, sizeof value);
        return value;
    }

    // Both ends of a run of indices along the first dimension (the second
    // fixed, for a matrix): the bounds are intervals, so the run is inside.
    void need_run(const ArrayDescriptor1 &d, const char *name, int64_t first, int64_t last,
                  const std::string &why) const {
        // Both ends are demanded even when last is below first, so callers must skip empty runs
        // themselves.
        need(d, name, {first}, why);
        need(d, name, {last}, why);
    }
    void need_run(const ArrayDescriptor2 &d, const char *name, int64_t first, int64_t last,
                  int64_t second, const std::string &why) const {
        need(d, name, {first, second}, why);
        need(d, name, {last, second}, why);
    }

    // Elements are 32-bit integers, widened here so that later sums such as last + 1 and
    // differences between levels cannot wrap. Neither overload tests bounds; need() or need_run()
    // must have covered the index first.
    int64_t value(const ArrayDescriptor1 &d, int64_t i) const { return read<int32_t>(d, {i}); }
    int64_t value(const ArrayDescriptor2 &d, int64_t i, int64_t j) const {
        return read<int32_t>(d, {i, j});
    }

private:
    const char *entry_point_;
};

void check_wavenumber(const Checker &c, double k) {
    // Zero and negative wavenumbers pass; infinities and NaN do not.
    if (!std::isfinite(k))
        c.fail("k (first argument) = " + text(k) +
               ": the wavenumber must be finite; pass the real wavenumber of the kernel");
}

void check_box_edge(const Checker &c, const TreeGeometry &g) {
    if (!std::isfinite(g.box_edge) || !(g.box_edge > 0))
        c.fail("TreeGeometry.box_edge = " + text(g.box_edge) +
               ": must be finite and positive (an edge of 0 makes every translation vector 0); "
               "give the edge of a box at finest_level");
}

// Level edges box_edge * 2^(finest_level - l) for coarsest..finest: a level
// finer than finest_level has edge 0, and beyond 30 levels above it the
// 32-bit power of two no longer exists.
void check_level_edges(const Checker &c, const TreeGeometry &g, int64_t coarsest,
                       const char *coarsest_name, int64_t finest, const char *finest_name) {
    // Both limits are compared in 64 bits. With finest_level = 5 and coarsest = 2 the largest
    // factor is 2^3 = 8; with finest_level = 33 the distance is 31 and the call fails, as 2^31
    // exceeds a signed 32-bit integer. A caller with a single level passes it as both coarsest and
    // finest.
    const int64_t tree_finest = g.finest_level;
    if (finest > tree_finest)
        c.fail(std::string(finest_name) + " = " + text(finest) +
               ": finer than TreeGeometry.finest_level = " + text(tree_finest) +
               ", where the level edge is 0 and every translation vector 0; use levels at or "
               "above the finest level, or correct finest_level");
    if (tree_finest - coarsest > 30)
        c.fail(std::string(coarsest_name) + " = " + text(coarsest) + ": " +
               text(tree_finest - coarsest) +
               " levels above TreeGeometry.finest_level = " + text(tree_finest) +
               ", beyond the 30 that the level edge's 32-bit power of two spans; use a "
               "shallower level range");
}

// An inclusive run of box numbers. An empty level is written as last < first, for instance 10..9,
// and its first may still be read as a bound.
struct LevelBoxes {
    int64_t first, last;
    bool empty() const { return last < first; }
};

// A set-up writes every component afresh: one whose flags word still says
// allocated holds storage of an earlier set-up that would be lost.
template <class D>
void check_released(const Checker &c, const D &d, const char *field, const char *release) {
    // Bit 0 is flag::allocated. The base is not consulted, so junk in the flags word of a record
    // that was never zeroed can fail here as well.
    if ((d.flags & 1) == 0) return;
    c.fail(std::string(field) + " is still allocated (flags word " +
           hex(static_cast<uint64_t>(d.flags)) +
           "): this set-up would write it afresh and lose its storage; release the record with " +
           release + " first (a record never set up must start zeroed)");
}

void check_ace_record_released(const Checker &c, const AceOperators &o) {
    // The table holds references into the caller's record, so nothing is copied, and its order
    // decides which component is reported when several are still allocated.
    const struct {
        const ArrayDescriptor1 &d;
        const char *field;
    } components[] = {{o.translations, "AceOperators.translations"},
                      {o.upward_shifts, "AceOperators.upward_shifts"},
                      {o.downward_shifts, "AceOperators.downward_shifts"},
                      {o.outgoing_a, "AceOperators.outgoing_a"},
                      {o.incoming_a, "AceOperators.incoming_a"},
                      {o.outgoing_b, "AceOperators.outgoing_b"},
                      {o.incoming_b, "AceOperators.incoming_b"},
                      {o.has_outgoing_a, "AceOperators.has_outgoing_a"},
                      {o.has_incoming_a, "AceOperators.has_incoming_a"},
                      {o.has_outgoing_b, "AceOperators.has_outgoing_b"},
                      {o.has_incoming_b, "AceOperators.has_incoming_b"}};
    for (const auto &component : components)
        check_released(c, component.d, component.field, "ACE_ALGORITHM_3_1");
}

void check_fmm_record_released(const Checker &c, const FmmOperators &o) {
    check_released(c, o.ace_to_wave, "FmmOperators.ace_to_wave", "FMM_ACE_ALGORITHM_3");
    check_released(c, o.wave_to_ace, "FmmOperators.wave_to_ace", "FMM_ACE_ALGORITHM_3");
    // Rank-2 and rank-1 descriptors are different types, hence one table for each rank; the two
    // operators above go through the template directly.
    const struct {
        const ArrayDescriptor2 &d;
        const char *field;
    } frames[] = {{o.unit_r, "FmmOperators.unit_r"},         {o.unit_x, "FmmOperators.unit_x"},
                  {o.unit_theta, "FmmOperators.unit_theta"}, {o.unit_y, "FmmOperators.unit_y"},
                  {o.unit_phi, "FmmOperators.unit_phi"},     {o.unit_z, "FmmOperators.unit_z"}};
    for (const auto &frame : frames) check_released(c, frame.d, frame.field, "FMM_ACE_ALGORITHM_3");
    const struct {
        const ArrayDescriptor1 &d;
        const char *field;
    } stores[] = {{o.waves_1, "FmmOperators.waves_1"},
                  {o.waves_2, "FmmOperators.waves_2"},
                  {o.waves_3, "FmmOperators.waves_3"},
                  {o.waves_4, "FmmOperators.waves_4"}};
    for (const auto &store : stores) check_released(c, store.d, store.field, "FMM_ACE_ALGORITHM_3");
}

// Every box of level l + 1 is the child of exactly one box of level l: the
// children ranges of level l's boxes, each already inside the next level,
// tile its run. A host whose by-level arrays lost their lower bounds (declared
// (4) where the levels are 0..3) shows here first: the library's level l + 1
// is then the host's level l, whose boxes have no parent among "level l".
void check_children_tile(const Checker &c, const BoxRanges &t, int64_t l, const LevelBoxes &boxes,
                         const LevelBoxes &next) {
    // The children first..last of one box, kept with the box number so that a message can name the
    // parent.
    struct Children {
        int64_t first, last, box;
    };
    std::vector<Children> runs;
    for (int64_t box = boxes.first; box <= boxes.last; ++box) {
        // Childless boxes (last below first) add no run, so they can neither overlap nor fill a
        // gap. With an empty parent level the loop adds nothing, and the sweep below reports the
        // first box of the next level as an orphan.
        const int64_t c1 = c.value(t.first_descendant, box, l + 1);
        const int64_t c2 = c.value(t.last_descendant, box, l + 1);
        if (c1 <= c2) runs.push_back({c1, c2, box});
    }
    // Parents may list their children in an order unlike their own numbering, so the runs are
    // sorted by first child before neighbours are compared. Ties go by box number, which keeps the
    // reported pair the same from run to run.
    std::sort(runs.begin(), runs.end(), [](const Children &a, const Children &b) {
        return a.first != b.first ? a.first < b.first : a.box < b.box;
    });
    const std::string child_fields =
        "first_descendant(b, " + text(l + 1) + ")..last_descendant(b, " + text(l + 1) + ")";
    // Ends in fail() and so does not come back to the sweep. The text for an empty parent level
    // leaves out the box span and the child fields, because there is no box to look them up for.
    auto no_parent = [&](int64_t orphan) {
        c.fail("BoxRanges.first_box(" + text(l + 1) + ")..last_box(" + text(l + 1) +
               ") = " + span(next.first, next.last) + ": box " + text(orphan) + " of level " +
               text(l + 1) + " is the child of no box of level " + text(l) +
               (boxes.empty() ? std::string(" (it has none)")
                              : " (boxes " + span(boxes.first, boxes.last) + ", children " +
                                    child_fields + ")") +
               "; every box below the first level has one parent: describe the by-level "
               "arrays with the tree's level numbers as bounds (levels 0..3 as first_box(0:3), "
               "not first_box(4))");
    };
    // expected is the lowest box of the next level that has no parent so far. For next = 4..11 and
    // runs 4..7 and 8..11 it moves 4, 8, 12 and the level is covered. Were the second run 9..11,
    // box 8 would be an orphan; were it 7..11, box 7 would have two parents.
    int64_t expected = next.first;
    const Children *previous = nullptr;
    for (const Children &run : runs) {
        // previous is set whenever this test holds: the caller has verified that the children lie
        // inside next, so the first run cannot start below next.first. Without that earlier check
        // this message would read through a null pointer.
        if (run.first < expected)
            c.fail("BoxRanges.first_descendant(" + text(run.box) + ", " + text(l + 1) +
                   ") = " + text(run.first) + ": the children " + span(run.first, run.last) +
                   " of box " + text(run.box) + " (level " + text(l) + ") overlap the children " +
                   span(previous->first, previous->last) + " of box " + text(previous->box) +
                   "; every box of level " + text(l + 1) +
                   " is the child of exactly one box: give each box its own run of children");
        if (run.first > expected) no_parent(expected);
        expected = run.last + 1;
        previous = &run;
    }
    // Catches boxes left over behind the last run, and the whole next level when there was no run
    // at all.
    if (!next.empty() && expected <= next.last) no_parent(expected);
}

}  // namespace

void check_ace_set_up(const double *k, const TreeGeometry *geometry, const BoxRanges *tree,
                      const AceOperators *ops, const char *method) {
    // The stages build on one another and cannot be reordered freely: array bounds are verified
    // before elements are read, box runs before they serve as index ranges, and box numbers from
    // pairs before they index coordinate_row. A failure at any stage ends the call, so later
    // stages take the earlier results as given.
    const Checker c("ACE_ALGORITHM_1");
    const TreeGeometry &g = *geometry;
    const BoxRanges &t = *tree;
    // Widened to 64 bits so that last - first + 1 and the level distances are exact for extreme
    // inputs.
    const int64_t first = ops->first_level, last = ops->last_level, order = ops->order;
    const std::string levels = "AceOperators.first_level..last_level = " + span(first, last);

    // The method compared as the host's run time compares it, without calling it.
    const bool trelk = std::memcmp(method, "TRELK     ", 10) == 0;
    // With root_level = 0, level 2 lists its pairs. Under the TRELK method the first operator
    // level does too, so a range starting at 3 makes level 3 a pair-list level. Other levels have
    // one translation per interaction offset and need near_width instead. The sum is formed in 64
    // bits, so a large root level does not wrap.
    const int64_t root_pair_level = int64_t{t.root_level} + 2;
    auto pair_list = [&](int64_t l) { return l == root_pair_level || (trelk && l == first); };

    // Comes before any test of the level range, so a record still holding storage is refused even
    // when no level would be visited.
    check_ace_record_released(c, *ops);
    // Has no lower limit, unlike the FMM set-up, and applies to an empty level range as well.
    if (order > checked_largest_order)
        c.fail("AceOperators.order = " + text(order) + ": above " +
               text(int64_t{checked_largest_order}) +
               ", the largest order whose translations (derivatives up to order 2P = 30) are "
               "verified; lower the order (a negative order builds empty operators)");
    // With first > last no operator is built, so the wavenumber, the box edge and near_width may
    // hold anything.
    if (first <= last) {
        check_wavenumber(c, *k);
        check_box_edge(c, g);
        check_level_edges(c, g, first, "AceOperators.first_level", last, "AceOperators.last_level");
        // Counts the distinct pair-list levels in the range, taking care not to count a first
        // level twice when it is also root_level + 2. For levels 2..5 with root_level = 0 under
        // TRELK the count is 1, which leaves three offset levels.
        int64_t pair_levels = root_pair_level >= first && root_pair_level <= last ? 1 : 0;
        if (trelk && first != root_pair_level) ++pair_levels;
        const int64_t m = g.near_width;
        // near_width matters once some level is not a pair-list level; with levels 2..2 and
        // root_level = 0 it is not looked at. For M = 1 the offsets of a level number 7^3 - 3^3 =
        // 316, and the cubic growth is why the width has an upper limit.
        if (last - first + 1 > pair_levels && (m < 0 || m > checked_widest_near_width))
            c.fail("TreeGeometry.near_width = " + text(m) + ": must be 0.." +
                   text(int64_t{checked_widest_near_width}) +
                   " (an offset level holds (4M+3)^3 - (2M+1)^3 translations); give the near "
                   "width in boxes");
    }

    // Levels inside the level-indexed arrays.
    c.need(t.first_box, "BoxRanges.first_box", {first},
           "first_box(first_level) opens the box range of the per-box stores");
    // This element and the one before it are required even when first > last, which is why both
    // tests stand ahead of the early return.
    c.need(t.last_box, "BoxRanges.last_box", {last},
           "last_box(last_level) closes the box range of the per-box stores");
    if (first > last) return;  // no level is visited
    const std::string level_need = "every level of " + levels +
                                   " is read: declare level-indexed arrays over every level of "
                                   "the tree, or correct the level range";
    // first <= last holds from here on, so checking both ends covers the levels between. The four
    // arrays may then be read at any level of first..last without another test.
    c.need_run(t.first_box, "BoxRanges.first_box", first, last, level_need);
    c.need_run(t.last_box, "BoxRanges.last_box", first, last, level_need);
    c.need_run(t.first_pair, "BoxRanges.first_pair", first, last, level_need);
    c.need_run(t.last_pair, "BoxRanges.last_pair", first, last, level_need);

    // The levels' box runs: disjoint, ascending, inside the stores' range.
    auto boxes = [&](int64_t l) {
        // Reads both arrays unchecked, so l must stay within first..last; uses of l + 1 below are
        // guarded by l < last.
        return LevelBoxes{c.value(t.first_box, l), c.value(t.last_box, l)};
    };
    // The range comes from the outermost levels even if one of them is empty: a first level stored
    // as 1..0 still gives lo = 1.
    const int64_t lo = boxes(first).first, hi = boxes(last).last;
    int64_t previous_level = 0, previous_last = 0;
    bool seen = false;
    // Empty levels take no part in the ordering. Runs 1..1, 2..9, 10..73 pass, and a gap between
    // runs passes too; 1..1 followed by 1..8 fails because 1 <= 1. The flag seen is needed because
    // no box number could mark "no level yet" for certain.
    for (int64_t l = first; l <= last; ++l) {
        const LevelBoxes b = boxes(l);
        if (b.empty()) continue;
        if (seen && b.first <= previous_last)
            c.fail("BoxRanges.first_box(" + text(l) + ") = " + text(b.first) + ": level " +
                   text(l) + "'s boxes " + span(b.first, b.last) + " overlap or precede level " +
                   text(previous_level) + "'s boxes up to " + text(previous_last) +
                   "; the levels' box runs must be disjoint and ascending: number the boxes "
                   "level by level, coarse to fine");
        if (b.first < lo || b.last > hi) {
            // When both ends stick out, the lower one is named, so the message points at a single
            // field to correct.
            const bool below = b.first < lo;
            c.fail(std::string(below ? "BoxRanges.first_box(" : "BoxRanges.last_box(") + text(l) +
                   ") = " + text(below ? b.first : b.last) + ": level " + text(l) +
                   "'s boxes lie outside the box range first_box(first_level)..last_box("
                   "last_level) = " +
                   span(lo, hi) + " of the per-box stores; number the boxes level by level");
        }
        seen = true;
        previous_level = l;
        previous_last = b.last;
    }

    // Does the call read grid positions (a pair at a pair-list level)?
    bool reads_grid = false;
    // coordinate_row may stay undescribed if no pair-list level has pairs. A single such level
    // makes it required over the boxes of each nonempty level, not just of its own.
    for (int64_t l = first; l <= last; ++l)
        if (pair_list(l) && c.value(t.last_pair, l) >= c.value(t.first_pair, l)) reads_grid = true;

    // Boxes of the levels inside the box-indexed arrays, children in the next level.
    for (int64_t l = first; l <= last; ++l) {
        const LevelBoxes b = boxes(l);
        if (b.empty()) {
            // An empty level above a nonempty one is still an error, since the lower boxes would
            // have no parent, so the tiling check also runs here. The last level has no next level
            // to compare with.
            if (l < last) check_children_tile(c, t, l, b, boxes(l + 1));
            continue;
        }
        const std::string box_need = "every box of level " + text(l) + " (boxes " +
                                     span(b.first, b.last) +
                                     ") is read: declare box-indexed arrays over every box of "
                                     "the tree";
        if (reads_grid)
            c.need_run(t.coordinate_row, "BoxRanges.coordinate_row", b.first, b.last, box_need);
        c.need_run(t.first_item_a, "BoxRanges.first_item_a", b.first, b.last, box_need);
        c.need_run(t.last_item_a, "BoxRanges.last_item_a", b.first, b.last, box_need);
        c.need_run(t.first_item_b, "BoxRanges.first_item_b", b.first, b.last, box_need);
        c.need_run(t.last_item_b, "BoxRanges.last_item_b", b.first, b.last, box_need);
        // Children of the last level's boxes are not looked at, so the descendant arrays need no
        // column beyond level last.
        if (l == last) continue;
        const std::string child_need = "the children at level " + text(l + 1) +
                                       " of every box of level " + text(l) + " (boxes " +
                                       span(b.first, b.last) + ") are read";
        // The second index is a level number, not a count from 1: the children of box b at level l
        // are found in column l + 1.
        c.need_run(t.first_descendant, "BoxRanges.first_descendant", b.first, b.last, l + 1,
                   child_need);
        c.need_run(t.last_descendant, "BoxRanges.last_descendant", b.first, b.last, l + 1,
                   child_need);
        const LevelBoxes next = boxes(l + 1);
        for (int64_t box = b.first; box <= b.last; ++box) {
            const int64_t c1 = c.value(t.first_descendant, box, l + 1);
            const int64_t c2 = c.value(t.last_descendant, box, l + 1);
            // A box without children passes whatever its two values are; otherwise both ends must
            // lie in the next level.
            if (c2 < c1 || (c1 >= next.first && c2 <= next.last)) continue;
            // Names the end that is wrong. If level l + 1 holds boxes 10..73, children 72..75 are
            // reported through last_descendant = 75 and children 8..12 through first_descendant =
            // 8. An empty next level fails for any box that has children.
            const bool below = c1 < next.first;
            c.fail(
                std::string(below ? "BoxRanges.first_descendant(" : "BoxRanges.last_descendant(") +
                text(box) + ", " + text(l + 1) + ") = " + text(below ? c1 : c2) +
                ": the children " + span(c1, c2) + " of box " + text(box) + " (level " + text(l) +
                ") are not boxes of level " + text(l + 1) +
                (next.empty() ? std::string(", which has none")
                              : " (boxes " + span(next.first, next.last) + ")") +
                "; a box's children must be boxes of the next level");
        }
        // Must follow the loop above, which has placed each child run inside next; the sweep
        // relies on that for its first run.
        check_children_tile(c, t, l, b, next);
    }

    // Pairs inside pair_boxes, their boxes inside the range, and at
    // pair-list levels two distinct grid positions.
    for (int64_t l = first; l <= last; ++l) {
        // A level without pairs is skipped, so pair_boxes may be undescribed when no level lists
        // any.
        const int64_t p1 = c.value(t.first_pair, l), p2 = c.value(t.last_pair, l);
        if (p2 < p1) continue;
        const LevelBoxes level_boxes = boxes(l);
        const std::string pair_need = "the pairs first_pair(" + text(l) + ")..last_pair(" +
                                      text(l) + ") = " + span(p1, p2) +
                                      " are read, each with its two boxes (1..2)";
        // Two opposite corners are enough: bounds are independent intervals, so rows p1..p2 with
        // columns 1..2 lie inside once (p1, 1) and (p2, 2) do.
        c.need(t.pair_boxes, "BoxRanges.pair_boxes", {p1, 1}, pair_need);
        c.need(t.pair_boxes, "BoxRanges.pair_boxes", {p2, 2}, pair_need);
        for (int64_t j = p1; j <= p2; ++j) {
            int64_t pair[2];
            for (int64_t s = 1; s <= 2; ++s) {
                const int64_t box = c.value(t.pair_boxes, j, s);
                // The wide range comes first so that a wild number is told apart from a valid box
                // listed under the wrong level, which the next test reports.
                if (box < lo || box > hi)
                    c.fail("BoxRanges.pair_boxes(" + text(j) + ", " + text(s) + ") = " + text(box) +
                           ": outside the box range " + span(lo, hi) + " of " + levels +
                           "; a pair of level " + text(l) +
                           " joins two boxes of the operator levels");
                // For an empty level this holds for any box number, so pairs listed there fail
                // with the text "which has none".
                if (box < level_boxes.first || box > level_boxes.last)
                    c.fail("BoxRanges.pair_boxes(" + text(j) + ", " + text(s) + ") = " + text(box) +
                           ": not a box of level " + text(l) +
                           (level_boxes.empty()
                                ? std::string(", which has none")
                                : " (boxes " + span(level_boxes.first, level_boxes.last) + ")") +
                           "; a pair of level " + text(l) +
                           " joins two boxes of that level: list it under the level of its boxes");
                pair[s - 1] = box;
            }
            // Offset levels do not take their translation vectors from the listed pairs here, so
            // two boxes at one position are not tested for there.
            if (!pair_list(l)) continue;
            int64_t position[2][3];
            for (int s = 0; s < 2; ++s) {
                const std::string row_need = "pair-list level " + text(l) +
                                             " reads the grid position of pair box " +
                                             text(pair[s]);
                // Two lookups in sequence: the box number selects an entry of coordinate_row, and
                // the value found there is itself an index into box_coordinates. Each index is
                // verified before the read that uses it.
                c.need(t.coordinate_row, "BoxRanges.coordinate_row", {pair[s]}, row_need);
                const int64_t row = c.value(t.coordinate_row, pair[s]);
                const std::string grid_need = "BoxRanges.coordinate_row(" + text(pair[s]) +
                                              ") = " + text(row) +
                                              " is read as a row of box_coordinates, axes 1..3";
                // Axes 1 and 3 passing implies that axis 2 is inside as well.
                c.need(g.box_coordinates, "TreeGeometry.box_coordinates", {row, 1}, grid_need);
                c.need(g.box_coordinates, "TreeGeometry.box_coordinates", {row, 3}, grid_need);
                for (int axis = 0; axis < 3; ++axis)
                    position[s][axis] = c.value(g.box_coordinates, row, axis + 1);
            }
            // The three 64-bit coordinates have no padding between them, so equal bytes mean equal
            // positions. Positions (4, 0, 2) and (4, 0, 3) pass. A box paired with itself fails,
            // and so do two differently numbered boxes at the same place.
            if (std::memcmp(position[0], position[1], sizeof position[0]) == 0)
                c.fail("BoxRanges.pair_boxes(" + text(j) + ", 1..2) = (" + text(pair[0]) + ", " +
                       text(pair[1]) + "): both boxes lie at grid position (" +
                       text(position[0][0]) + ", " + text(position[0][1]) + ", " +
                       text(position[0][2]) + ") of pair-list level " + text(l) +
                       ", a translation vector of length 0; list only pairs of boxes at "
                       "distinct positions");
        }
    }
}

// Covers the level-indexed box arrays and leaves the operator components alone. As in the set-up,
// first_box(first_level) and last_box(last_level) are required even for an empty level range.
void check_ace_release(const BoxRanges *tree, const AceOperators *ops) {
    const Checker c("ACE_ALGORITHM_3_1");
    const int64_t first = ops->first_level, last = ops->last_level;
    c.need(tree->first_box, "BoxRanges.first_box", {first},
           "first_box(first_level) opens the box range of the per-box stores");
    c.need(tree->last_box, "BoxRanges.last_box", {last},
           "last_box(last_level) closes the box range of the per-box stores");
    if (first > last) return;
    const std::string level_need =
        "every level of AceOperators.first_level..last_level = " + span(first, last) +
        " is released: pass the tree record of the set-up";
    // The box runs of the levels are not compared with each other here; the tree record is
    // expected to be the one the set-up accepted.
    c.need_run(tree->first_box, "BoxRanges.first_box", first, last, level_need);
    c.need_run(tree->last_box, "BoxRanges.last_box", first, last, level_need);
}

namespace {

// Pairs the level number with its boxes so that the wave-flag check can name the level in its
// message.
struct FmmLevel {
    int64_t level;
    LevelBoxes boxes;
};

// The FMM level inside the level-indexed arrays it reads, and its boxes
// inside the four wave-flag arrays.
FmmLevel check_fmm_level(const Checker &c, const BoxRanges &t, const LevelTable &level,
                         bool reads_directions) {
    // The tests on first_box and last_box must precede the two reads at the end. reads_directions
    // is true for the set-up, which goes on to read direction_count at this level; a release
    // passes false and so accepts a table without it.
    const int64_t l = level.fmm_level;
    const std::string level_need = "the FMM level LevelTable.fmm_level = " + text(l) +
                                   " is read: declare level-indexed arrays over every level of "
                                   "the tree, or correct fmm_level";
    c.need(t.first_box, "BoxRanges.first_box", {l}, level_need);
    c.need(t.last_box, "BoxRanges.last_box", {l}, level_need);
    if (reads_directions)
        c.need(level.direction_count, "LevelTable.direction_count", {l}, level_need);
    const LevelBoxes b{c.value(t.first_box, l), c.value(t.last_box, l)};
    return {l, b};
}

void check_wave_flags(const Checker &c, const LevelTable &level, const FmmLevel &f) {
    // Without boxes no flag is read, so the four arrays may be undescribed; need_run would
    // otherwise demand both ends of an empty run.
    if (f.boxes.empty()) return;
    const std::string box_need = "every box of the FMM level " + text(f.level) + " (boxes " +
                                 span(f.boxes.first, f.boxes.last) +
                                 ") is read: declare the wave flags over all of them";
    c.need_run(level.wave_flag_1, "LevelTable.wave_flag_1", f.boxes.first, f.boxes.last, box_need);
    c.need_run(level.wave_flag_2, "LevelTable.wave_flag_2", f.boxes.first, f.boxes.last, box_need);
    c.need_run(level.wave_flag_3, "LevelTable.wave_flag_3", f.boxes.first, f.boxes.last, box_need);
    c.need_run(level.wave_flag_4, "LevelTable.wave_flag_4", f.boxes.first, f.boxes.last, box_need);
}

}  // namespace

void check_fmm_set_up(const double *k, const TreeGeometry *geometry, const BoxRanges *tree,
                      const LevelTable *level, const FmmSettings *settings,
                      const FmmOperators *ops) {
    const Checker c("FMM_ACE_ALGORITHM_1");
    check_fmm_record_released(c, *ops);
    // The order is bounded before the term count is computed from it, which keeps the product
    // (P+1)(P+2)(P+3) small. A negative order is refused here, while the ACE set-up accepts it.
    const int64_t order = settings->order, terms = settings->term_count;
    if (order < 0 || order > checked_largest_order)
        c.fail("FmmSettings.order = " + text(order) + ": must be 0.." +
               text(int64_t{checked_largest_order}) +
               " (the tables always hold the order-0 term; the ACE operators of the same order "
               "stop at 15); give the order of the ACE operators");
    // For order 2 the count is 3 * 4 * 5 / 6 = 10. A mismatch is refused because order and count
    // are given separately and would describe tables of different sizes.
    if (terms != kernels::term_count(order))
        c.fail("FmmSettings.term_count = " + text(terms) +
               ": must be T(P) = (P+1)(P+2)(P+3)/6 = " + text(kernels::term_count(order)) +
               " for order " + text(order) + "; set it to the term count of that order");
    check_wavenumber(c, *k);
    check_box_edge(c, *geometry);
    // One level serves as both ends of the range, so it must be no finer than finest_level and at
    // most 30 levels above it.
    check_level_edges(c, *geometry, level->fmm_level, "LevelTable.fmm_level", level->fmm_level,
                      "LevelTable.fmm_level");

    const FmmLevel f = check_fmm_level(c, *tree, *level, true);
    // Relies on the call above having been made with reads_directions set, which verified this
    // element.
    const int64_t n = c.value(level->direction_count, f.level);
    const int64_t theta_count = level->theta_count, phi_count = level->phi_count;
    // Negative counts are refused one by one, because the product test below would let -2 x -3 = 6
    // through.
    if (theta_count < 0)
        c.fail("LevelTable.theta_count = " + text(theta_count) +
               ": a count of polar nodes cannot be negative");
    if (phi_count < 0)
        c.fail("LevelTable.phi_count = " + text(phi_count) +
               ": a count of azimuth nodes cannot be negative");
    // The node arrays first: a count raised alone is an array too short
    // before it is a direction count that no longer matches.
    if (theta_count > 0 && phi_count > 0) {
        // Node arrays are indexed from 1, so a descriptor with bounds 0..n-1 fails at index n. If
        // either count is 0 there are no directions, and neither array has to be described.
        c.need_run(level->theta, "LevelTable.theta", 1, theta_count,
                   "the theta_count = " + text(theta_count) + " polar angles are read");
        c.need_run(level->phi, "LevelTable.phi", 1, phi_count,
                   "the phi_count = " + text(phi_count) + " azimuth angles are read");
    }
    // The product is formed in 64 bits: 50000 x 50000 = 2500000000 is compared as it is and not
    // wrapped to 32 bits. If either count is 0, direction_count must be 0 too.
    if (n != theta_count * phi_count)
        c.fail("LevelTable.direction_count(" + text(f.level) + ") = " + text(n) +
               ": must equal theta_count x phi_count = " + text(theta_count) + " x " +
               text(phi_count) + " = " + text(theta_count * phi_count) +
               "; give the number of regular directions of the FMM level");
    check_wave_flags(c, *level, f);
}

void check_fmm_release(const BoxRanges *tree, const LevelTable *level,
                       const FmmSettings * /*settings*/, const FmmOperators * /*ops*/) {
    // Asks for the same level and wave-flag arrays as the set-up, but not for direction_count or
    // the node arrays. The level check is evaluated first, as its result supplies the box run over
    // which the flags are tested.
    const Checker c("FMM_ACE_ALGORITHM_3");
    check_wave_flags(c, *level, check_fmm_level(c, *tree, *level, false));
}

}  // namespace aceops::boundary
