// The host's input records as the drivers read them: built once by the
// entry point, named for what they hold. Conventions: indices are the
// host's own (level, box and pair numbers as they stand, any lower bounds);
// levels grow towards smaller boxes; a range is empty when its last index is
// below its first.
#ifndef ACEOPS_BOUNDARY_HOST_RECORDS_H
#define ACEOPS_BOUNDARY_HOST_RECORDS_H

#include <array>
#include <cstdint>

#include "aceops/aceops.h"
#include "boundary/descriptor.h"
#include "boundary/host_view.h"
#include "kernels/geometry.h"

namespace aceops::boundary {

enum class ItemKind { a, b };

// BoxRanges: boxes by level, children, items and interaction pairs.
class TreeView {
public:
    TreeView(const BoxRanges &tree, const char *entry_point);

    int32_t root_level() const { return root_level_; }
    // first_box(l)..last_box(l)
    IndexRange boxes(int64_t level) const { return {first_box_(level), last_box_(level)}; }
    // The boxes of levels first..last: first_box(first)..last_box(last).
    IndexRange box_range(int64_t first_level, int64_t last_level) const {
        return {first_box_(first_level), last_box_(last_level)};
    }
    // The children of a box: its descendants one level below its own.
    IndexRange children(int64_t box, int64_t box_level) const {
        return {first_descendant_(box, box_level + 1), last_descendant_(box, box_level + 1)};
    }
    // visit(b) for each box b of the range, in order, whose item range of
    // the kind is not empty.
    template <class Visit>
    void for_each_box_with_items(ItemKind kind, IndexRange boxes, Visit visit) const {
        if (boxes.upper < boxes.lower) return;
        const HostVector<int32_t> &first = kind == ItemKind::a ? first_item_a_ : first_item_b_;
        const HostVector<int32_t> &last = kind == ItemKind::a ? last_item_a_ : last_item_b_;
        auto firsts = first.walk_from(boxes.lower), lasts = last.walk_from(boxes.lower);
        for (int64_t b = boxes.lower; b <= boxes.upper; ++b) {
            const int64_t lower = firsts.next(), upper = lasts.next();
            if (upper - lower + 1 != 0) visit(b);
        }
    }
    // first_pair(l)..last_pair(l)
    IndexRange pairs(int64_t level) const { return {first_pair_(level), last_pair_(level)}; }
    int32_t receiving_box(int64_t pair) const { return pair_boxes_(pair, 1); }
    int32_t partner_box(int64_t pair) const { return pair_boxes_(pair, 2); }
    // Row of TreeGeometry.box_coordinates that holds the box's grid position.
    int32_t coordinate_row(int64_t box) const { return coordinate_row_(box); }

private:
    int32_t root_level_;
    HostVector<int32_t> first_box_, last_box_;
    HostMatrix<int32_t> first_descendant_, last_descendant_;
    HostVector<int32_t> coordinate_row_;
    HostVector<int32_t> first_item_a_, last_item_a_, first_item_b_, last_item_b_;
    HostMatrix<int32_t> pair_boxes_;
    HostVector<int32_t> first_pair_, last_pair_;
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

private:
    double box_edge_;
    int32_t finest_level_, near_width_;
    HostMatrix<int32_t> box_coordinates_;
};

// LevelTable: the FMM level, its sampling nodes and which boxes get stores.
class LevelView {
public:
    LevelView(const LevelTable &level, const char *entry_point);

    int32_t fmm_level() const { return fmm_level_; }
    int32_t theta_count() const { return theta_count_; }
    int32_t phi_count() const { return phi_count_; }
    double theta(int64_t i) const { return theta_(i); }
    double phi(int64_t j) const { return phi_(j); }
    int32_t direction_count(int64_t level) const { return direction_count_(level); }
    // Store s (1..4) gets an element for the box: its flag is exactly 1.
    bool flagged(int store, int64_t box) const { return wave_flags_[store - 1](box) == 1; }

private:
    int32_t fmm_level_, theta_count_, phi_count_;
    HostVector<double> theta_, phi_;
    HostVector<int32_t> direction_count_;
    std::array<HostVector<int32_t>, 4> wave_flags_;
};

}  // namespace aceops::boundary

#endif
