// A host's tree for the tool: a uniform octree over levels 0..finest, stored
// the way a Fortran host stores it (arrays with lower bound 1 for boxes and
// pairs, 0 for levels), with the interaction pairs of every level >= 2.
#ifndef ACEOPS_TOOLS_UNIFORM_OCTREE_H
#define ACEOPS_TOOLS_UNIFORM_OCTREE_H

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include "aceops/aceops.h"

namespace aceops::tool {

// The rank-1 descriptor of a host array: `count` elements of `element_length`
// bytes from `base`, contiguous, the first numbered `lower`.
inline void describe(ArrayDescriptor1 &d, void *base, int64_t count, int64_t element_length,
                     int64_t lower) {
    d.base = base;
    d.element_length = element_length;
    d.rank = 1;
    // The byte step between neighbours equals the element length, which is what makes the array
    // contiguous.
    d.dim[0] = {count, element_length, lower};
}

// Everything is built in the constructor. `geometry` and `tree` then hold raw pointers into
// vectors owned by this object, so they are usable only while it lives. Boxes are numbered from 1,
// level by level from the root down, with the eight children of a box consecutive.
class UniformOctree {
public:
    UniformOctree(int finest_level, double box_edge, int near_width) {
        // Both structs are zeroed before build() fills in the descriptors; clearing them later
        // would wipe the base pointers.
        std::memset(&geometry, 0, sizeof geometry);
        std::memset(&tree, 0, sizeof tree);
        geometry.box_edge = box_edge;
        geometry.finest_level = finest_level;
        geometry.near_width = near_width;
        tree.root_level = 0;
        build(finest_level, near_width);
    }
    // A copy's descriptors would still point into the arrays of the object it was copied from.
    UniformOctree(const UniformOctree &) = delete;
    UniformOctree &operator=(const UniformOctree &) = delete;

    TreeGeometry geometry;
    BoxRanges tree;

    int first_box(int level) const { return first_box_[static_cast<std::size_t>(level)]; }
    int last_box(int level) const { return last_box_[static_cast<std::size_t>(level)]; }
    std::array<int32_t, 3> grid(int box) const { return grid_[static_cast<std::size_t>(box - 1)]; }
    std::size_t box_count() const { return grid_.size(); }
    std::size_t pair_count() const { return receiving_.size(); }
    // Pair number of (receiving, partner) at `level`, 0 when not listed.
    int pair_number(int level, int receiving, int partner) const {
        // A linear scan of the level's own pairs. Levels 0 and 1 keep the range 1..0, so the loop
        // does not run and the answer is 0.
        for (int j = first_pair_[static_cast<std::size_t>(level)];
             j <= last_pair_[static_cast<std::size_t>(level)]; ++j)
            if (receiving_[static_cast<std::size_t>(j - 1)] == receiving &&
                partner_[static_cast<std::size_t>(j - 1)] == partner)
                return j;
        return 0;
    }
    int first_pair(int level) const { return first_pair_[static_cast<std::size_t>(level)]; }
    int last_pair(int level) const { return last_pair_[static_cast<std::size_t>(level)]; }
    int receiving(int pair) const { return receiving_[static_cast<std::size_t>(pair - 1)]; }
    int partner(int pair) const { return partner_[static_cast<std::size_t>(pair - 1)]; }
    // One item of each kind in every finest box; a box above holds the items
    // of the finest boxes inside it, so every box holds some.
    bool holds_items(int /*box*/) const { return true; }
    // Children of a box of `level` < finest: eight consecutive boxes.
    int first_child_of(int level, int box) const {
        // With finest level 2, level 1 starts at box 2 and level 2 at box 10, so the first child
        // of box 3 is 10 + 8 * (3 - 2) = 18. At the finest level, first_box(level + 1) would index
        // past the end.
        return first_box(level + 1) + 8 * (box - first_box(level));
    }
    int finest_level() const { return static_cast<int>(first_box_.size()) - 1; }
    // Box at `level` with grid position g, 0 when outside the grid.
    int box_at(int level, std::array<int32_t, 3> g) const {
        // Searches the whole level; a position outside the grid matches no box and falls through
        // to 0.
        for (int b = first_box(level); b <= last_box(level); ++b)
            if (grid(b) == g) return b;
        return 0;
    }

private:
    void build(int finest, int near_width) {
        const std::size_t levels = static_cast<std::size_t>(finest) + 1;
        // Ranges start as 1..0, which is empty; levels without pairs keep that form.
        first_box_.assign(levels, 1);
        last_box_.assign(levels, 0);
        first_pair_.assign(levels, 1);
        last_pair_.assign(levels, 0);
        grid_.push_back({0, 0, 0});
        first_box_[0] = last_box_[0] = 1;
        for (std::size_t l = 1; l < levels; ++l) {
            first_box_[l] = last_box_[l - 1] + 1;
            // Parents are visited in number order, so children come out in the same order, and
            // first_child_of() and the item ranges can be computed by arithmetic alone.
            for (int parent = first_box_[l - 1]; parent <= last_box_[l - 1]; ++parent)
                for (int o = 0; o < 8; ++o) {
                    // Bits 0, 1 and 2 of `o` choose the upper half in x, y and z. Parent (1,0,1)
                    // with o = 5 gives child (3,0,3).
                    const auto p = grid_[static_cast<std::size_t>(parent - 1)];
                    grid_.push_back(
                        {2 * p[0] + (o & 1), 2 * p[1] + ((o >> 1) & 1), 2 * p[2] + ((o >> 2) & 1)});
                }
            last_box_[l] = static_cast<int>(grid_.size());
        }
        const std::size_t boxes = grid_.size();
        // Tables of boxes by levels, stored column by column: the entry for box b and level m is
        // at (b - 1) + boxes * m. The default 0..-1 is an empty range, and only the column of the
        // level just below a box is filled.
        std::vector<int32_t> first_child(boxes * levels, 0), last_child(boxes * levels, -1);
        for (std::size_t l = 0; l + 1 < levels; ++l)
            for (int b = first_box_[l]; b <= last_box_[l]; ++b) {
                const int first = first_box_[l + 1] + 8 * (b - first_box_[l]);
                first_child[static_cast<std::size_t>(b - 1) + boxes * (l + 1)] = first;
                last_child[static_cast<std::size_t>(b - 1) + boxes * (l + 1)] = first + 7;
            }
        // Levels must be listed in ascending order, since each takes its pair range from the
        // current length of receiving_. This must also precede the assembly of pair_boxes.
        for (std::size_t l = 2; l < levels; ++l) list_pairs(l, near_width);
        std::vector<int32_t> rows(boxes), coordinates(3 * boxes), first_item(boxes),
            last_item(boxes);
        for (std::size_t b = 0; b < boxes; ++b) {
            rows[b] = static_cast<int32_t>(b) + 1;
            // All x values come first, then all y, then all z, as a column-major array of boxes by
            // 3 requires.
            for (std::size_t a = 0; a < 3; ++a) coordinates[b + boxes * a] = grid_[b][a];
        }
        // The items of a box: those of the 8^(finest - l) finest boxes inside
        // it, numbered as the finest boxes are.
        for (std::size_t l = 0; l < levels; ++l) {
            // With finest level 2 this is 64 at the root, 8 at level 1 and 1 at level 2; box 3,
            // the second of level 1, then holds items 9..16. The shift fits int32_t up to a finest
            // level of 10.
            const int32_t inside = int32_t{1} << (3 * (finest - static_cast<int>(l)));
            for (int b = first_box_[l]; b <= last_box_[l]; ++b) {
                const auto at = static_cast<std::size_t>(b - 1);
                first_item[at] = 1 + inside * (b - first_box_[l]);
                last_item[at] = first_item[at] + inside - 1;
            }
        }
        // Two columns end to end: the receiving boxes, then their partners in the same order.
        std::vector<int32_t> pair_boxes = receiving_;
        pair_boxes.insert(pair_boxes.end(), partner_.begin(), partner_.end());

        // These four describe the member vectors themselves, which must not be resized from here
        // on. Arrays local to build() go through keep() because they would otherwise die when it
        // returns.
        describe(tree.first_box, first_box_, 0);
        describe(tree.last_box, last_box_, 0);
        describe(tree.first_pair, first_pair_, 0);
        describe(tree.last_pair, last_pair_, 0);
        describe(tree.coordinate_row, keep(rows), 1);
        describe(tree.first_item_a, keep(first_item), 1);
        describe(tree.last_item_a, keep(last_item), 1);
        describe(tree.first_item_b, keep(first_item), 1);
        describe(tree.last_item_b, keep(last_item), 1);
        describe(tree.first_descendant, keep(first_child), boxes, 1, 0);
        describe(tree.last_descendant, keep(last_child), boxes, 1, 0);
        describe(geometry.box_coordinates, keep(coordinates), boxes, 1, 1);
        describe(tree.pair_boxes, keep(pair_boxes), receiving_.size(), 1, 1);
    }

    // The pairs of level l, well-separated boxes whose parents are near
    // neighbours: the children of the parent's near boxes, minus the box's
    // own near boxes.
    void list_pairs(std::size_t l, int near_width) {
        const int side = 1 << l;
        // Maps a grid cell to its box number, x varying fastest, so that finding a partner needs
        // no search.
        std::vector<int> at(static_cast<std::size_t>(side) * side * side);
        for (int b = first_box_[l]; b <= last_box_[l]; ++b) {
            const auto g = grid(b);
            at[static_cast<std::size_t>(g[0] + side * (g[1] + side * g[2]))] = b;
        }
        first_pair_[l] = static_cast<int32_t>(receiving_.size()) + 1;
        for (int b = first_box_[l]; b <= last_box_[l]; ++b) {
            const auto g = grid(b);
            // For near_width 1 and g[0] = 5, the parent is at 2, its near boxes span 1..3 and
            // their children 2..7. At the grid's edge the bounds can fall outside 0..side - 1, so
            // the loops clip them.
            const int lo[3] = {(g[0] / 2 - near_width) * 2, (g[1] / 2 - near_width) * 2,
                               (g[2] / 2 - near_width) * 2};
            const int hi[3] = {(g[0] / 2 + near_width) * 2 + 1, (g[1] / 2 + near_width) * 2 + 1,
                               (g[2] / 2 + near_width) * 2 + 1};
            for (int z = std::max(lo[2], 0); z <= std::min(hi[2], side - 1); ++z)
                for (int y = std::max(lo[1], 0); y <= std::min(hi[1], side - 1); ++y)
                    for (int x = std::max(lo[0], 0); x <= std::min(hi[0], side - 1); ++x) {
                        // A box is near only if it is close on all three axes, which also drops
                        // the box itself. With near_width 1 at level 2, the corner box (0,0,0)
                        // sees 64 cells, skips 8 and gets 56 pairs.
                        if (std::abs(x - g[0]) <= near_width && std::abs(y - g[1]) <= near_width &&
                            std::abs(z - g[2]) <= near_width)
                            continue;
                        // Pairs of one receiving box are consecutive. The test is symmetric, so
                        // each pair is also listed with the roles swapped.
                        receiving_.push_back(b);
                        partner_.push_back(at[static_cast<std::size_t>(x + side * (y + side * z))]);
                    }
        }
        // If nothing was added, this is one less than first_pair_[l], an empty range.
        last_pair_[l] = static_cast<int32_t>(receiving_.size());
    }

    // Takes its argument by value, so passing the same vector twice, as for the items of kinds a
    // and b, yields two independent arrays. The reference stays valid as more are added, since a
    // deque does not move its elements on push_back.
    std::vector<int32_t> &keep(std::vector<int32_t> values) {
        arrays_.push_back(std::move(values));
        return arrays_.back();
    }
    static void describe(ArrayDescriptor1 &d, std::vector<int32_t> &values, int64_t lower) {
        tool::describe(d, values.data(), static_cast<int64_t>(values.size()), 4, lower);
    }
    static void describe(ArrayDescriptor2 &d, std::vector<int32_t> &values, std::size_t rows,
                         int64_t lower1, int64_t lower2) {
        d.base = values.data();
        d.element_length = 4;
        d.rank = 2;
        const int64_t n = static_cast<int64_t>(rows);
        d.dim[0] = {n, 4, lower1};
        // The column count follows from the size: 219 coordinates in 73 rows make 3 columns, 292
        // bytes apart. With no rows, as when there are no pairs, the division is skipped and the
        // count is 0.
        d.dim[1] = {n == 0 ? 0 : static_cast<int64_t>(values.size()) / n, 4 * n, lower2};
    }

    std::vector<int32_t> first_box_, last_box_, first_pair_, last_pair_, receiving_, partner_;
    std::vector<std::array<int32_t, 3>> grid_;
    std::deque<std::vector<int32_t>> arrays_;  // stable addresses
};

}  // namespace aceops::tool

#endif
