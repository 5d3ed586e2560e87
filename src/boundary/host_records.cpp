/*
 * Turns the host's tree, geometry and level records into read-only views, and words the text about
 * matrices that look transposed. Construction copies the scalars and descriptor words but reads no
 * array element. Elements are fetched from host memory at each access, so the host's arrays must
 * stay in place while a view is in use. Each array view carries its entry point and field name,
 * which lets a failed read say which array was at fault.
 */
#include "boundary/host_records.h"

#include <algorithm>
#include <initializer_list>
#include <limits>
#include <string>

#include "boundary/field_names.h"
#include "boundary/message.h"
#include "boundary/report.h"

namespace aceops::boundary {

// Reached from HostView on the first read of an array with a null base, not when the view is
// built: an array without storage does not stop a call that never reads it.
void fail_missing_array(const Origin &origin) {
    fail_bad_input(origin.entry_point,
                   message(origin.field,
                           " has base address 0, but this call reads it: describe the host array "
                           "(base, strides and lower bounds) before the call"));
}

namespace {
// The view keeps both name pointers and does not copy the text, so the strings must outlive it.
template <class T>
HostVector<T> vector_of(const ArrayDescriptor1 &d, const char *entry_point, const char *field) {
    return HostVector<T>(d, {entry_point, field});
}
HostMatrix<int32_t> matrix_of(const ArrayDescriptor2 &d, const char *entry_point,
                              const char *field) {
    return HostMatrix<int32_t>(d, {entry_point, field});
}
}  // namespace

// The initializers are matched to TreeArrays by position. Neighbours often share a type, so two
// swapped entries would still compile and read the wrong array.
TreeView::TreeView(const BoxRanges &tree, const char *entry_point)
    : root_level_(tree.root_level),
      arrays_{vector_of<int32_t>(tree.first_box, entry_point, tree_field::first_box),
              vector_of<int32_t>(tree.last_box, entry_point, tree_field::last_box),
              matrix_of(tree.first_descendant, entry_point, tree_field::first_descendant),
              matrix_of(tree.last_descendant, entry_point, tree_field::last_descendant),
              vector_of<int32_t>(tree.coordinate_row, entry_point, tree_field::coordinate_row),
              vector_of<int32_t>(tree.first_item_a, entry_point, tree_field::first_item_a),
              vector_of<int32_t>(tree.last_item_a, entry_point, tree_field::last_item_a),
              vector_of<int32_t>(tree.first_item_b, entry_point, tree_field::first_item_b),
              vector_of<int32_t>(tree.last_item_b, entry_point, tree_field::last_item_b),
              matrix_of(tree.pair_boxes, entry_point, tree_field::pair_boxes),
              vector_of<int32_t>(tree.first_pair, entry_point, tree_field::first_pair),
              vector_of<int32_t>(tree.last_pair, entry_point, tree_field::last_pair)} {}

IndexRange TreeView::pair_rows(int64_t level) const {
    const IndexRange pairs = this->pairs(level);
    // Starts inverted so that the first row read replaces both ends: rows 7, 3, 5, 9 give 3..9. A
    // level without pairs leaves it inverted, which counts as empty.
    IndexRange rows{std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min()};
    for (int64_t j = pairs.lower; j <= pairs.upper; ++j)
        for (const int64_t box : {receiving_box(j), partner_box(j)}) {
            const int64_t row = coordinate_row(box);
            rows = {std::min(rows.lower, row), std::max(rows.upper, row)};
        }
    return rows;
}

GeometryView::GeometryView(const TreeGeometry &geometry, const char *entry_point)
    : box_edge_(geometry.box_edge),
      finest_level_(geometry.finest_level),
      near_width_(geometry.near_width),
      box_coordinates_(
          matrix_of(geometry.box_coordinates, entry_point, geometry_field::box_coordinates)) {}

// The flag views stand in store order, because flagged() reads store s at index s - 1.
LevelView::LevelView(const LevelTable &level, const char *entry_point)
    : fmm_level_(level.fmm_level),
      theta_count_(level.theta_count),
      phi_count_(level.phi_count),
      arrays_{vector_of<double>(level.theta, entry_point, level_field::theta),
              vector_of<double>(level.phi, entry_point, level_field::phi),
              vector_of<int32_t>(level.direction_count, entry_point, level_field::direction_count),
              {vector_of<int32_t>(level.wave_flag_1, entry_point, level_field::wave_flags[0]),
               vector_of<int32_t>(level.wave_flag_2, entry_point, level_field::wave_flags[1]),
               vector_of<int32_t>(level.wave_flag_3, entry_point, level_field::wave_flags[2]),
               vector_of<int32_t>(level.wave_flag_4, entry_point, level_field::wave_flags[3])}} {}

namespace {
uint64_t magnitude(int64_t v) {
    // Negated as unsigned, since -v would overflow for the smallest int64_t; that value gives
    // 2^63.
    return v < 0 ? uint64_t{0} - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
}
}  // namespace

std::string runs_into_next_column(const HostMatrix<int32_t> &matrix,
                                  const IndexRange &first_indices) {
    const ArrayDimension(&dim)[2] = matrix.words().dim;
    const uint64_t along = magnitude(dim[0].stride), across = magnitude(dim[1].stride);
    // A zero stride along the first index would divide by zero below.
    if (first_indices.empty() || along == 0 || across == 0) return {};
    // The walk reaches the next column when (upper - lower) * along >=
    // across; divided, so that nothing overflows.
    const uint64_t span =
        static_cast<uint64_t>(first_indices.upper) - static_cast<uint64_t>(first_indices.lower);
    // The quotient is rounded up: strides of 8 and 12 bytes need a span of 2, as 1 * 8 falls short
    // of 12 and 2 * 8 passes it.
    if (span < across / along + (across % along != 0)) return {};
    return message("its first index ", first_indices, ", ", along,
                   " bytes apart, runs into its next column ", across, " bytes on");
}

// Begins with "; " because callers append it to a line already begun. The caller decides whether
// the advice applies; nothing is tested here.
std::string transposed_advice(const HostMatrix<int32_t> &matrix, const std::string &why,
                              int columns) {
    return message("; ", matrix.name(), " looks transposed: ", why, ", as a (", columns,
                   ", n) matrix described as (n, ", columns,
                   ") does: describe it with describe_transposed in Fortran, or in C swap the "
                   "byte strides of its two dimensions (with the extents and lower bounds where "
                   "those are swapped too)");
}

}  // namespace aceops::boundary
