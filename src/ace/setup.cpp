// ACE_ALGORITHM_1: the phases of one set-up call, in their fixed order. The
// run-time calls each phase makes, and why their order may not change, are
// in docs/protocol.md.
#include "ace/setup.h"

#include <optional>

#include "ace/box_store.h"
#include "ace/layout.h"
#include "ace/shifts.h"
#include "ace/translations.h"
#include "ace/work_tables.h"
#include "boundary/message.h"
#include "boundary/record_component.h"
#include "kernels/layout.h"
#include "parallel/worker_team.h"

namespace aceops::ace {

using boundary::Finding;
using boundary::GeometryView;
using boundary::TreeView;

namespace {

// Every negative order builds the same empty tables (all extents 0), so -1
// stands for them all and 2P, 4P cannot overflow. Orders whose layout tables
// (order 2P) would overflow 32-bit positions are built the same way; nothing
// that large could be allocated in any case.
int32_t effective_order(int32_t order) {
    return order < 0 || order > ACEOPS_LARGEST_ORDER ? -1 : order;
}

// A work table the run time did not hand out: the phases that need it do
// not run, and the host hears of it.
template <class Array>
Finding unserved(const Array &table, const char *name) {
    if (table.served()) return {};
    return Finding::memory(
        boundary::message("the run time handed out no memory for the work table ", name, " (",
                          boundary::byte_size(table.descriptor()),
                          " bytes); the operators that need it are left unfilled"));
}

Finding build_layout_tables(WorkTables &w, int32_t max_order) {
    Finding found;
    w.first_position.allocate({{0, max_order}});
    w.last_position.allocate({{0, max_order}});
    found.keep(unserved(w.first_position, "first_position"));
    found.keep(unserved(w.last_position, "last_position"));
    if (w.first_position.served() && w.last_position.served())
        kernels::fill_order_blocks(max_order, w.first_position.data(), w.last_position.data());
    w.position_table.allocate({{0, max_order}, {0, max_order}, {0, max_order}});
    found.keep(unserved(w.position_table, "position_table"));
    if (w.position_table.served()) kernels::fill_position_table(max_order, w.position_table.data());
    w.exponent_table.allocate({{1, kernels::term_count(max_order)}, {1, 3}});
    found.keep(unserved(w.exponent_table, "exponent_table"));
    if (w.exponent_table.served()) kernels::fill_exponent_table(max_order, w.exponent_table.data());
    return found;
}

Finding build_factorials(WorkTables &w, int32_t highest) {
    w.factorials.allocate({{0, highest}});
    if (!w.factorials.served()) return unserved(w.factorials, "factorials");
    for (int32_t i = 0; i <= highest; ++i) w.factorials(i) = kernels::factorial(i);
    return {};
}

Layout view(const WorkTables &w, int32_t order) {
    Layout t;
    t.order = order;
    t.terms = static_cast<int32_t>(kernels::term_count(order));
    t.side = order < 0 ? 0 : 2 * order + 1;
    t.rows = static_cast<int32_t>(kernels::term_count(2 * order));
    t.first_position = w.first_position.data();
    t.last_position = w.last_position.data();
    t.position_table = w.position_table.data();
    t.exponent_table = w.exponent_table.data();
    t.factorials = w.factorials.data();
    t.ready = w.first_position.served() && w.last_position.served() && w.position_table.served() &&
              w.exponent_table.served() && w.factorials.served();
    return t;
}

// The bytes of every level's translation block, what the threads fill.
uint64_t translation_bytes(AceOperators &ops) {
    const boundary::RecordComponent<OperatorBlock, 1> blocks(ops.translations);
    uint64_t bytes = 0;
    if (blocks.served())
        for (int64_t l = ops.first_level; l <= ops.last_level; ++l)
            bytes += boundary::RecordComponent<std::complex<float>, 3>(blocks(l).op).bytes();
    return bytes;
}

// The shift tables of the call, for worker 0, when the run time handed
// them all out.
std::optional<ShiftScratch> shift_tables(const WorkTables &w,
                                         const LocalArray<double, 1> &weights) {
    if (!(w.x_powers.served() && w.y_powers.served() && w.z_powers.served() &&
          w.monomials.served() && weights.served()))
        return std::nullopt;
    return ShiftScratch{w.x_powers.data(), w.y_powers.data(), w.z_powers.data(), w.monomials.data(),
                        weights.data()};
}

}  // namespace

Finding set_up(double k, const GeometryView &geometry, const TreeView &tree, AceOperators &ops,
               const char *method, int threads) {
    WorkTables w;  // released in its fixed order on every return
    const int32_t order = effective_order(ops.order);
    const int32_t terms = static_cast<int32_t>(kernels::term_count(order));
    ops.term_count = terms;

    Finding found = build_layout_tables(w, 2 * order);
    found.keep(build_factorials(w, 4 * order));
    const Layout t = view(w, order);

    allocate_translations(tree, ops, terms, geometry.near_width(), method);
    parallel::WorkerTeam team(parallel::useful_threads(threads, translation_bytes(ops)));
    w.derivative_buffer.allocate({{1, kernels::term_count(2 * order)}});
    found.keep(
        fill_translations(t, k, geometry, tree, ops, w.derivative_buffer.data(), method, team));

    for (auto *powers : {&w.x_powers, &w.y_powers, &w.z_powers}) powers->allocate({{0, order}});
    for (auto *table : {&w.monomials, &w.up_weights, &w.down_weights})
        table->allocate({{1, terms}});
    found.keep(build_shifts(t, Shift::upward, geometry, ops.first_level, ops.last_level,
                            ops.upward_shifts, shift_tables(w, w.up_weights), team));
    found.keep(build_shifts(t, Shift::downward, geometry, ops.first_level, ops.last_level,
                            ops.downward_shifts, shift_tables(w, w.down_weights), team));

    build_box_stores(tree, ops, terms);
    return found;
}

}  // namespace aceops::ace
