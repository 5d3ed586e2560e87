// The host's input records as the drivers read them: built once by the
// entry point, named for what they hold. Conventions: indices are the
// host's own (level, box and pair numbers as they stand, any lower bounds);
// levels grow towards smaller boxes; a range is empty when its last index is
// below its first.
#ifndef ACEOPS_BOUNDARY_HOST_RECORDS_H
#define ACEOPS_BOUNDARY_HOST_RECORDS_H

#include <array>
#include <cstdint>
#include <string>

#include "aceops/aceops.h"
#include "boundary/descriptor.h"
#include "boundary/host_view.h"
#include "kernels/geometry.h"

namespace aceops::boundary {

enum class ItemKind { a, b };

// BoxRanges' arrays, each a view that knows its field.
struct TreeArrays {
    HostVector<int32_t> first_box, last_box;
    HostMatrix<int32_t> first_descendant, last_descendant;
    HostVector<int32_t> coordinate_row;
    HostVector<int32_t> first_item_a, last_item_a, first_item_b, last_item_b;
    HostMatrix<int32_t> pair_boxes;
    HostVector<int32_t> first_pair, last_pair;
};

// BoxRanges: boxes by level, children, items and interaction pairs.
class TreeView {
public:
    TreeView(const BoxRanges &tree, const char *entry_point);

    int32_t root_level() const { return root_level_; }
    // first_box(l)..last_box(l)
    IndexRange boxes(int64_t level) const {
        return {arrays_.first_box(level), arrays_.last_box(level)};
    }
    // The boxes of levels first..last: first_box(first)..last_box(last).
    IndexRange box_range(int64_t first_level, int64_t last_level) const {
        return {arrays_.first_box(first_level), arrays_.last_box(last_level)};
    }
    // The children of a box: its descendants one level below its own.
    IndexRange children(int64_t box, int64_t box_level) const {
        return {arrays_.first_descendant(box, box_level + 1),
                arrays_.last_descendant(box, box_level + 1)};
    }
    // first_item..last_item of a kind; the box holds items of the kind when
    // its count last - first + 1 is not 0.
    IndexRange items(ItemKind kind, int64_t box) const {
        return kind == ItemKind::a
                   ? IndexRange{arrays_.first_item_a(box), arrays_.last_item_a(box)}
                   : IndexRange{arrays_.first_item_b(box), arrays_.last_item_b(box)};
    }
    bool holds_items(ItemKind kind, int64_t box) const {
        const IndexRange r = items(kind, box);
        return r.upper - r.lower + 1 != 0;
    }
    // visit(b) for each box b of the range, in order, whose item range of
    // the kind is not empty.
    template <class Visit>
    void for_each_box_with_items(ItemKind kind, IndexRange boxes, Visit visit) const {
        if (boxes.upper < boxes.lower) return;
        const HostVector<int32_t> &first =
            kind == ItemKind::a ? arrays_.first_item_a : arrays_.first_item_b;
        const HostVector<int32_t> &last =
            kind == ItemKind::a ? arrays_.last_item_a : arrays_.last_item_b;
        auto firsts = first.walk_from(boxes.lower), lasts = last.walk_from(boxes.lower);
        for (int64_t b = boxes.lower; b <= boxes.upper; ++b) {
            const int64_t lower = firsts.next(), upper = lasts.next();
            if (upper - lower + 1 != 0) visit(b);
        }
    }
    // first_pair(l)..last_pair(l)
    IndexRange pairs(int64_t level) const {
        return {arrays_.first_pair(level), arrays_.last_pair(level)};
    }
    int32_t receiving_box(int64_t pair) const { return arrays_.pair_boxes(pair, 1); }
    int32_t partner_box(int64_t pair) const { return arrays_.pair_boxes(pair, 2); }
    // Row of TreeGeometry.box_coordinates that holds the box's grid position.
    int32_t coordinate_row(int64_t box) const { return arrays_.coordinate_row(box); }
    // The smallest and largest row that the pairs of a level read.
    IndexRange pair_rows(int64_t level) const;

    // The arrays themselves, for checked mode.
    const TreeArrays &arrays() const { return arrays_; }

private:
    int32_t root_level_;
    TreeArrays arrays_;
};

// TreeGeometry: the finest box edge and the grid positions of the boxes.
class GeometryView {
public:
    GeometryView(const TreeGeometry &geometry, const char *entry_point);

    double box_edge() const { return box_edge_; }
    int32_t finest_level() const { return finest_level_; }
    int32_t near_width() const { return near_width_; }
    // The edge of a box at `level`, and of a child of a box at `level`.
    double level_edge(int32_t level) const {
        return kernels::level_edge(box_edge_, finest_level_, level);
    }
    double child_edge(int32_t parent_level) const {
        return kernels::child_edge(box_edge_, finest_level_, parent_level);
    }
    // A box's position on its level's grid, in units of that level's edge.
    std::array<int32_t, 3> grid_position(int64_t row) const {
        return {box_coordinates_(row, 1), box_coordinates_(row, 2), box_coordinates_(row, 3)};
    }
    const HostMatrix<int32_t> &box_coordinates() const { return box_coordinates_; }

private:
    double box_edge_;
    int32_t finest_level_, near_width_;
    HostMatrix<int32_t> box_coordinates_;
};

// LevelTable's arrays, each a view that knows its field.
struct LevelArrays {
    HostVector<double> theta, phi;
    HostVector<int32_t> direction_count;
    std::array<HostVector<int32_t>, 4> wave_flags;  // wave_flag_1..4
};

// LevelTable: the FMM level, its sampling nodes and which boxes get stores.
class LevelView {
public:
    LevelView(const LevelTable &level, const char *entry_point);

    int32_t fmm_level() const { return fmm_level_; }
    int32_t theta_count() const { return theta_count_; }
    int32_t phi_count() const { return phi_count_; }
    double theta(int64_t i) const { return arrays_.theta(i); }
    double phi(int64_t j) const { return arrays_.phi(j); }
    int32_t direction_count(int64_t level) const { return arrays_.direction_count(level); }
    // Store s (1..4) gets an element for the box: its flag is exactly 1.
    bool flagged(int store, int64_t box) const { return arrays_.wave_flags[store - 1](box) == 1; }

    // The arrays themselves, for checked mode.
    const LevelArrays &arrays() const { return arrays_; }

private:
    int32_t fmm_level_, theta_count_, phi_count_;
    LevelArrays arrays_;
};

// How the first index of a matrix, run over `first_indices`, reaches its
// next column: empty when it does not. When it does, distinct elements share
// memory, as when a matrix kept the other way round is described as it
// lies. It reads the strides alone.
std::string runs_into_next_column(const HostMatrix<int32_t> &matrix,
                                  const IndexRange &first_indices);

// Advice that ends a line: the matrix, whose second index counts `columns`
// values (3 axes of box_coordinates, 2 sides of pair_boxes), looks kept the
// other way round for the reason `why`, and how to mend that.
std::string transposed_advice(const HostMatrix<int32_t> &matrix, const std::string &why,
                              int columns);

}  // namespace aceops::boundary

#endif
