#include "boundary/host_records.h"

#include <string>

#include "boundary/message.h"
#include "boundary/report.h"

namespace aceops::boundary {

void fail_missing_array(const Origin &origin) {
    fail_bad_input(origin.entry_point,
                   message(origin.field,
                           " has base address 0, but this call reads it: describe the host array "
                           "(base, strides and lower bounds) before the call"));
}

TreeView::TreeView(const BoxRanges &t, const char *e)
    : root_level_(t.root_level),
      first_box_(t.first_box, {e, "BoxRanges.first_box"}),
      last_box_(t.last_box, {e, "BoxRanges.last_box"}),
      first_descendant_(t.first_descendant, {e, "BoxRanges.first_descendant"}),
      last_descendant_(t.last_descendant, {e, "BoxRanges.last_descendant"}),
      coordinate_row_(t.coordinate_row, {e, "BoxRanges.coordinate_row"}),
      first_item_a_(t.first_item_a, {e, "BoxRanges.first_item_a"}),
      last_item_a_(t.last_item_a, {e, "BoxRanges.last_item_a"}),
      first_item_b_(t.first_item_b, {e, "BoxRanges.first_item_b"}),
      last_item_b_(t.last_item_b, {e, "BoxRanges.last_item_b"}),
      pair_boxes_(t.pair_boxes, {e, "BoxRanges.pair_boxes"}),
      first_pair_(t.first_pair, {e, "BoxRanges.first_pair"}),
      last_pair_(t.last_pair, {e, "BoxRanges.last_pair"}) {}

GeometryView::GeometryView(const TreeGeometry &g, const char *e)
    : box_edge_(g.box_edge),
      finest_level_(g.finest_level),
      near_width_(g.near_width),
      box_coordinates_(g.box_coordinates, {e, "TreeGeometry.box_coordinates"}) {}

LevelView::LevelView(const LevelTable &l, const char *e)
    : fmm_level_(l.fmm_level),
      theta_count_(l.theta_count),
      phi_count_(l.phi_count),
      theta_(l.theta, {e, "LevelTable.theta"}),
      phi_(l.phi, {e, "LevelTable.phi"}),
      direction_count_(l.direction_count, {e, "LevelTable.direction_count"}),
      wave_flags_{HostVector<int32_t>(l.wave_flag_1, {e, "LevelTable.wave_flag_1"}),
                  HostVector<int32_t>(l.wave_flag_2, {e, "LevelTable.wave_flag_2"}),
                  HostVector<int32_t>(l.wave_flag_3, {e, "LevelTable.wave_flag_3"}),
                  HostVector<int32_t>(l.wave_flag_4, {e, "LevelTable.wave_flag_4"})} {}

}  // namespace aceops::boundary
