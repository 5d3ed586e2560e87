#include "ace/setup.h"

#include "ace/work_tables.h"
#include "kernels/layout.h"

namespace aceops::ace {

using boundary::IndexRange;

namespace {

void build_layout_tables(WorkTables &w, int32_t max_order) {
    w.first_position.allocate({{0, max_order}});
    w.last_position.allocate({{0, max_order}});
    kernels::fill_order_blocks(max_order, w.first_position.data(), w.last_position.data());
    w.position_table.allocate({{0, max_order}, {0, max_order}, {0, max_order}});
    kernels::fill_position_table(max_order, w.position_table.data());
    w.exponent_table.allocate({{1, kernels::term_count(max_order)}, {1, 3}});
    kernels::fill_exponent_table(max_order, w.exponent_table.data());
}

void build_factorials(WorkTables &w, int32_t highest) {
    w.factorials.allocate({{0, highest}});
    for (int32_t i = 0; i <= highest; ++i) w.factorials(i) = kernels::factorial(i);
}

}  // namespace

void set_up(const double &k, const TreeGeometry &geometry, const BoxRanges &tree,
            AceOperators &ops, const char *method) {
    (void)k;
    (void)geometry;
    (void)tree;
    (void)method;
    WorkTables w;
    const int32_t order = ops.order;
    ops.term_count = kernels::term_count(order);
    build_layout_tables(w, 2 * order);
    build_factorials(w, 4 * order);
}

void release(const BoxRanges &tree, AceOperators &ops) {
    (void)tree;
    (void)ops;
}

}  // namespace aceops::ace
