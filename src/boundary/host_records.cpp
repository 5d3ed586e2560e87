#include "boundary/host_records.h"

#include <algorithm>
#include <initializer_list>
#include <limits>
#include <string>

#include "boundary/field_names.h"
#include "boundary/message.h"
#include "boundary/report.h"

namespace aceops::boundary {

void fail_missing_array(const Origin &origin) {
    fail_bad_input(origin.entry_point,
                   message(origin.field,
                           " has base address 0, but this call reads it: describe the host array "
                           "(base, strides and lower bounds) before the call"));
}

namespace {
template <class T>
HostVector<T> vector_of(const ArrayDescriptor1 &d, const char *entry_point, const char *field) {
    return HostVector<T>(d, {entry_point, field});
}
HostMatrix<int32_t> matrix_of(const ArrayDescriptor2 &d, const char *entry_point,
                              const char *field) {
    return HostMatrix<int32_t>(d, {entry_point, field});
}
}  // namespace

TreeView::TreeView(const BoxRanges &t, const char *e)
    : root_level_(t.root_level),
      a_{vector_of<int32_t>(t.first_box, e, tree_field::first_box),
         vector_of<int32_t>(t.last_box, e, tree_field::last_box),
         matrix_of(t.first_descendant, e, tree_field::first_descendant),
         matrix_of(t.last_descendant, e, tree_field::last_descendant),
         vector_of<int32_t>(t.coordinate_row, e, tree_field::coordinate_row),
         vector_of<int32_t>(t.first_item_a, e, tree_field::first_item_a),
         vector_of<int32_t>(t.last_item_a, e, tree_field::last_item_a),
         vector_of<int32_t>(t.first_item_b, e, tree_field::first_item_b),
         vector_of<int32_t>(t.last_item_b, e, tree_field::last_item_b),
         matrix_of(t.pair_boxes, e, tree_field::pair_boxes),
         vector_of<int32_t>(t.first_pair, e, tree_field::first_pair),
         vector_of<int32_t>(t.last_pair, e, tree_field::last_pair)} {}

IndexRange TreeView::pair_rows(int64_t level) const {
    const IndexRange pairs = this->pairs(level);
    IndexRange rows{std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min()};
    for (int64_t j = pairs.lower; j <= pairs.upper; ++j)
        for (const int64_t box : {receiving_box(j), partner_box(j)}) {
            const int64_t row = coordinate_row(box);
            rows = {std::min(rows.lower, row), std::max(rows.upper, row)};
        }
    return rows;
}

GeometryView::GeometryView(const TreeGeometry &g, const char *e)
    : box_edge_(g.box_edge),
      finest_level_(g.finest_level),
      near_width_(g.near_width),
      box_coordinates_(matrix_of(g.box_coordinates, e, geometry_field::box_coordinates)) {}

LevelView::LevelView(const LevelTable &l, const char *e)
    : fmm_level_(l.fmm_level),
      theta_count_(l.theta_count),
      phi_count_(l.phi_count),
      a_{vector_of<double>(l.theta, e, level_field::theta),
         vector_of<double>(l.phi, e, level_field::phi),
         vector_of<int32_t>(l.direction_count, e, level_field::direction_count),
         {vector_of<int32_t>(l.wave_flag_1, e, level_field::wave_flags[0]),
          vector_of<int32_t>(l.wave_flag_2, e, level_field::wave_flags[1]),
          vector_of<int32_t>(l.wave_flag_3, e, level_field::wave_flags[2]),
          vector_of<int32_t>(l.wave_flag_4, e, level_field::wave_flags[3])}} {}

namespace {
uint64_t magnitude(int64_t v) {
    return v < 0 ? uint64_t{0} - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
}
}  // namespace

std::string runs_into_next_column(const HostMatrix<int32_t> &matrix,
                                  const IndexRange &first_indices) {
    const ArrayDimension(&dim)[2] = matrix.words().dim;
    const uint64_t along = magnitude(dim[0].stride), across = magnitude(dim[1].stride);
    if (first_indices.empty() || along == 0 || across == 0) return {};
    // The walk reaches the next column when (upper - lower) * along >=
    // across; divided, so that nothing overflows.
    const uint64_t span =
        static_cast<uint64_t>(first_indices.upper) - static_cast<uint64_t>(first_indices.lower);
    if (span < across / along + (across % along != 0)) return {};
    return message("its first index ", first_indices, ", ", along,
                   " bytes apart, runs into its next column ", across, " bytes on");
}

std::string transposed_advice(const HostMatrix<int32_t> &matrix, const std::string &why,
                              int columns) {
    return message("; ", matrix.name(), " looks transposed: ", why, ", as a (", columns,
                   ", n) matrix described as (n, ", columns,
                   ") does: describe it with describe_transposed in Fortran, or in C swap the "
                   "byte strides of its two dimensions (with the extents and lower bounds where "
                   "those are swapped too)");
}

}  // namespace aceops::boundary
