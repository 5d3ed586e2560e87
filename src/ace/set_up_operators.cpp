// ACE_ALGORITHM_1: the phases of one set-up call, in their fixed order, and
// every run-time call they make, as docs/protocol.md lists them. The fills
// make none: translations queued level by level and both shift arrays are
// filled in one job, while this thread builds the per-box stores.
#include "ace/set_up_operators.h"

#include <optional>

#include "ace/ace_work_tables.h"
#include "ace/box_store.h"
#include "ace/layout_view.h"
#include "ace/levels.h"
#include "ace/operator_blocks.h"
#include "ace/shifts.h"
#include "ace/translations.h"
#include "boundary/message.h"
#include "boundary/method.h"
#include "kernels/layout.h"
#include "parallel/worker_team.h"

namespace aceops::ace {

using boundary::Finding;
using boundary::GeometryView;
using boundary::IndexRange;
using boundary::TreeView;

namespace {

// Every negative order builds the same empty tables (all extents 0), so -1
// stands for them all and 2P, 4P cannot overflow. Orders whose layout tables
// (order 2P) would overflow 32-bit positions are built the same way; nothing
// that large could be allocated in any case.
int32_t effective_order(int32_t order) {
    return order < 0 || order > ACEOPS_LARGEST_ORDER ? -1 : order;
}

// Allocates a work table. One the run time did not hand out is found: the
// phases that need it do not run, and the host hears of it.
template <class T, int Rank>
Finding allocate_work_table(LocalArray<T, Rank> &table, const char *name,
                            const IndexRange (&bounds)[Rank]) {
    const uint64_t bytes = table.allocate(bounds);
    if (table.served()) return {};
    return Finding::memory(boundary::message(
        "the run time handed out no memory for the work table ", name, " (", bytes,
        " bytes); the operators that need it are left "
        "unfilled"));
}

Finding build_layout_tables(AceWorkTables &work, int32_t max_order) {
    Finding found = allocate_work_table(work.first_position, "first_position", {{0, max_order}});
    found.keep(allocate_work_table(work.last_position, "last_position", {{0, max_order}}));
    if (work.first_position.served() && work.last_position.served())
        kernels::fill_order_blocks(max_order, work.first_position.data(),
                                   work.last_position.data());
    found.keep(allocate_work_table(work.position_table, "position_table",
                                   {{0, max_order}, {0, max_order}, {0, max_order}}));
    if (work.position_table.served())
        kernels::fill_position_table(max_order, work.position_table.data());
    found.keep(allocate_work_table(work.exponent_table, "exponent_table",
                                   {{1, kernels::term_count(max_order)}, {1, 3}}));
    if (work.exponent_table.served())
        kernels::fill_exponent_table(max_order, work.exponent_table.data());
    return found;
}

Finding build_factorials(AceWorkTables &work, int32_t highest) {
    Finding found = allocate_work_table(work.factorials, "factorials", {{0, highest}});
    if (work.factorials.served())
        for (int32_t i = 0; i <= highest; ++i) work.factorials(i) = kernels::factorial(i);
    return found;
}

LayoutView view_of(const AceWorkTables &work, int32_t order) {
    LayoutView layout;
    layout.order = order;
    layout.terms = static_cast<int32_t>(kernels::term_count(order));
    layout.side = order < 0 ? 0 : 2 * order + 1;
    layout.rows = static_cast<int32_t>(kernels::term_count(2 * order));
    layout.first_position = work.first_position.data();
    layout.last_position = work.last_position.data();
    layout.position_table = work.position_table.data();
    layout.exponent_table = work.exponent_table.data();
    layout.factorials = work.factorials.data();
    layout.ready = work.first_position.served() && work.last_position.served() &&
                   work.position_table.served() && work.exponent_table.served() &&
                   work.factorials.served();
    return layout;
}

// Whether a level lists its pairs, the method compared through the run
// time. The call sequence has one comparison per level in each of the two
// passes over the translations, whatever the pass then does with the answer.
bool lists_pairs(const TreeView &tree, const AceOperators &ops, const char *method, int64_t level) {
    return is_pair_list_level(level, tree.root_level(), ops.first_level,
                              boundary::method_is_keyword(method));
}

// The first pass: translations over first..last, then each level's block,
// finest first, after its comparison. Every entry is written by the fill,
// so there is no zero fill: the threads that fill a block touch its pages
// first. Returns the bytes of the blocks, what the threads fill.
uint64_t allocate_translations(const TreeView &tree, AceOperators &ops, int32_t terms,
                               int32_t near_width, const char *method) {
    const int32_t first = ops.first_level, last = ops.last_level;
    LevelBlocks blocks(ops.translations);
    blocks.allocate({{first, last}});
    if (!blocks.served()) return 0;
    uint64_t bytes = 0;
    for (int64_t l = last; l >= first; --l) {
        const IndexRange third = lists_pairs(tree, ops, method, l)
                                     ? tree.pairs(l)
                                     : IndexRange{1, offset_count(near_width)};
        bytes += BlockMatrices(blocks(l).op).allocate({{1, terms}, {1, terms}, third});
    }
    return bytes;
}

// The second pass: each level's comparison, then its translations queued
// for the fill, finest first.
void queue_translations(const TreeView &tree, AceOperators &ops, const char *method,
                        std::optional<TranslationFill> &fill) {
    LevelBlocks blocks(ops.translations);
    if (!blocks.served()) return;
    for (int64_t l = ops.last_level; l >= ops.first_level; --l) {
        const bool pair_list = lists_pairs(tree, ops, method, l);
        // Nothing can be filled without the layout tables, but the run time
        // still sees this pass's comparison for every level.
        if (fill) fill->fill_level(blocks(l), l, pair_list);
    }
}

// A shift array over first..last-1, then its blocks, finest parent level
// first.
void allocate_shifts(ArrayDescriptor1 &shifts, const AceOperators &ops, int32_t terms) {
    const int64_t first = ops.first_level, last_parent = int64_t{ops.last_level} - 1;
    LevelBlocks blocks(shifts);
    blocks.allocate({{first, last_parent}});
    if (!blocks.served()) return;
    for (int64_t l = last_parent; l >= first; --l)
        BlockMatrices(blocks(l).op).allocate({{1, terms}, {1, terms}, {0, 7}});
}

// The shift tables of the call, for worker 0, when the run time handed
// them all out.
std::optional<ShiftScratch> shift_tables(const AceWorkTables &work,
                                         const LocalArray<double, 1> &weights) {
    if (!(work.x_powers.served() && work.y_powers.served() && work.z_powers.served() &&
          work.monomials.served() && weights.served()))
        return std::nullopt;
    return ShiftScratch{work.x_powers.data(), work.y_powers.data(), work.z_powers.data(),
                        work.monomials.data(), weights.data()};
}

}  // namespace

Finding set_up_operators(double k, const GeometryView &geometry, const TreeView &tree,
                         AceOperators &ops, const char *method, int threads) {
    AceWorkTables work;  // released in its fixed order on every return
    const int32_t order = effective_order(ops.order);
    const int32_t terms = static_cast<int32_t>(kernels::term_count(order));
    ops.term_count = terms;

    Finding found = build_layout_tables(work, 2 * order);
    found.keep(build_factorials(work, 4 * order));
    const LayoutView layout = view_of(work, order);

    const uint64_t translation_bytes =
        allocate_translations(tree, ops, terms, geometry.near_width(), method);
    parallel::WorkerTeam team(parallel::useful_threads(threads, translation_bytes));
    work.derivative_buffer.allocate({{1, kernels::term_count(2 * order)}});
    std::optional<TranslationFill> translations;
    if (layout.ready)
        translations.emplace(layout, k, geometry, tree, work.derivative_buffer.data(), team);
    queue_translations(tree, ops, method, translations);

    for (auto *powers : {&work.x_powers, &work.y_powers, &work.z_powers})
        powers->allocate({{0, order}});
    for (auto *table : {&work.monomials, &work.up_weights, &work.down_weights})
        table->allocate({{1, terms}});
    allocate_shifts(ops.upward_shifts, ops, terms);
    ShiftFill upward(layout, Shift::upward, geometry, ops.first_level, ops.last_level,
                     ops.upward_shifts, shift_tables(work, work.up_weights), team.size());
    allocate_shifts(ops.downward_shifts, ops, terms);
    ShiftFill downward(layout, Shift::downward, geometry, ops.first_level, ops.last_level,
                       ops.downward_shifts, shift_tables(work, work.down_weights), team.size());

    // The fills make no run-time call: the team fills while this thread
    // builds the stores, which make them all.
    parallel::JobPlan fills;
    if (translations) translations->add_rest_to(fills);
    upward.add_to(fills);
    downward.add_to(fills);
    parallel::RunningJob filling = team.start(std::move(fills));
    build_box_stores(tree, ops, terms, team);
    filling.finish();

    if (translations) found.keep(translations->found());
    found.keep(upward.found());
    found.keep(downward.found());
    return found;
}

}  // namespace aceops::ace
