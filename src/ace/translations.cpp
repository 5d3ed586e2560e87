#include "ace/translations.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ace/derivative_symmetry.h"
#include "ace/levels.h"
#include "ace/operator_blocks.h"
#include "ace/tensor_cache.h"
#include "ace/translation_gather.h"
#include "boundary/field_names.h"
#include "boundary/message.h"
#include "kernels/green_derivatives.h"
#include "parallel/worker_scratch.h"

namespace aceops::ace {

using boundary::Finding;
using boundary::GeometryView;
using boundary::IndexRange;
using boundary::message;
using boundary::significant;
using boundary::TreeView;
using complexf = std::complex<float>;
using complexd = std::complex<double>;

namespace {

// The matrix of a translation whose vector is zero, where G has no
// derivatives: every entry is a quiet NaN, so that no plausible value hides it.
void fill_undefined_translation(const LayoutView &layout, complexf *matrix) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::size_t count =
        static_cast<std::size_t>(layout.terms) * static_cast<std::size_t>(layout.terms);
    std::fill(matrix, matrix + count, complexf(nan, nan));
}

// One translation, with the class of its grid offset.
struct Translation {
    std::complex<float> *matrix;  // its slice
    int64_t third;                // offset number or pair index
    int32_t level;                // in the call's list of levels
    OffsetClass kind;             // d as a signed permutation of its class representative
    int32_t slot = -1;            // tensor of the representative; -1: the vector is zero
};

// An offset of the offset levels, classified, with the number of its class
// among them.
struct ClassedOffset {
    int64_t third;
    OffsetClass kind;
    int32_t class_number;
};

// At most this many translations wait in one batch (their bookkeeping is
// all the memory a batch needs), and the tensors of a batch hold at most
// this many bytes in at most this many slots.
constexpr std::size_t batch_translations = 4096;
constexpr std::size_t tensor_slot_bytes = std::size_t{16} << 20;
constexpr std::size_t most_slots = 64;

// The non-finite value of a filled slice that comes first in memory, and
// the largest order whose entries all stay finite in it.
std::string describe_non_finite(const LayoutView &layout, const complexf *matrix, int64_t level,
                                int64_t third, double edge) {
    const int64_t n = layout.terms;
    int64_t first_i = 0, first_m = 0;
    int32_t finite_order = layout.order;
    for (int64_t m = 1; m <= n; ++m)
        for (int64_t i = 1; i <= n; ++i) {
            const complexf v = matrix[(i - 1) + n * (m - 1)];
            if (std::isfinite(v.real()) && std::isfinite(v.imag())) continue;
            if (first_i == 0) first_i = i, first_m = m;
            const auto a = layout.exponents(static_cast<int32_t>(i));
            const auto b = layout.exponents(static_cast<int32_t>(m));
            const int32_t order = std::max(a[0] + a[1] + a[2], b[0] + b[1] + b[2]);
            finite_order = std::min(finite_order, order - 1);
        }
    return message(
        boundary::ace_field::translations, "(", level, ")%op(", first_i, ", ", first_m, ", ", third,
        ") is not finite in single precision (level edge ", significant(edge, 6),
        "): at this edge derivatives up to order 2P overflow and orders up to P = ", finite_order,
        " stay finite; express lengths in units in which the finest box edge is near "
        "1 (k scales inversely)");
}

// `advice` ends the line: on a pair-list level, what a box_coordinates kept
// the other way round would explain.
std::string describe_zero_vector(int64_t level, int64_t third, bool pair_list,
                                 const std::string &advice) {
    return message(boundary::ace_field::translations, "(", level, ")%op(:, :, ", third,
                   ") holds NaN: its translation vector is 0 (",
                   pair_list ? "the pair's two boxes share a grid position"
                             : "the level edge is 0: is the level finer than finest_level?",
                   "), where G has no derivatives; list no such ", pair_list ? "pair" : "level",
                   advice);
}

// The advice on a transposed box_coordinates for the pairs of a level,
// from the rows those pairs read. Only made for a line.
std::string grid_advice(const GeometryView &geometry, const TreeView &tree, int64_t level) {
    const std::string why =
        boundary::runs_into_next_column(geometry.box_coordinates(), tree.pair_rows(level));
    return why.empty() ? why : boundary::transposed_advice(geometry.box_coordinates(), why, 3);
}

}  // namespace

// The translations of a call wait in batches, across levels; the tensors of
// a batch's classes are evaluated together, then its slices filled. One
// batch for several levels spares the team a wait at every level's end.
class TranslationBatches {
public:
    TranslationBatches(const LayoutView &layout, double k, complexd *worker0_buffer,
                       parallel::WorkerTeam &team)
        : layout_(layout),
          k_(k),
          cache_(layout.rows, tensor_slot_bytes, most_slots),
          buffers_(
              team.size(),
              worker0_buffer != nullptr ? std::optional<complexd *>(worker0_buffer) : std::nullopt,
              static_cast<std::size_t>(layout.rows), [](complexd *own) { return own; }),
          team_(team) {
        // A call's worth, mostly; grown up to batch_translations.
        batch_.reserve(1024);
    }

    // What the filled slices stored that is not finite, first in fill order.
    Finding found() const { return found_; }

    // Starts a level of edge `edge`; its slices lie in `block`. `advice()`
    // ends the line on a zero translation vector.
    void begin_level(OperatorBlock &block, int64_t level, bool pair_list, double edge,
                     std::function<std::string()> advice) {
        levels_.push_back({BlockMatrices(block.op), level, pair_list, edge, std::move(advice)});
    }

    // The translation of slice `third` of the level begun last, by the grid
    // offset d.
    void queue(int64_t third, const GridOffset &d) {
        const OffsetClass kind = classify(d);
        push(third, kind, slot_for(kind));
    }

    // Every offset of the offset level begun last. The offsets are
    // classified once for the call, and each class claims its slot once per
    // batch, not once per offset.
    void queue_offsets(int32_t near_width) {
        if (offsets_.empty()) classify_offsets(near_width);
        struct Claimed {
            uint64_t batch = 0;
            int32_t slot = -1;
        };
        std::vector<Claimed> claimed(static_cast<std::size_t>(offset_classes_));
        for (const ClassedOffset &o : offsets_) {
            Claimed &c = claimed[static_cast<std::size_t>(o.class_number)];
            if (c.batch != batch_number_) {
                c.slot = slot_for(o.kind);
                c.batch = batch_number_;
            }
            push(o.third, o.kind, c.slot);
        }
    }

    // Fills the slices of every translation queued so far.
    void fill_queued() {
        parallel::JobPlan plan;
        add_queued(plan);
        team_.start(std::move(plan)).finish();
        queued_filled();
    }

    // The translations queued so far as parts of a job: the tensors of
    // their classes, then their slices in pieces. A piece waits for a
    // tensor still being evaluated, so no worker waits for the whole part.
    void add_queued(parallel::JobPlan &plan) {
        if (batch_.empty()) return;
        if (!gather_) {
            gather_.emplace(layout_);
            symmetry_.emplace(layout_);
        }
        pending_ = cache_.pending();
        ready_ = std::make_unique<std::atomic<bool>[]>(cache_.slots());
        for (std::size_t slot = 0; slot < cache_.slots(); ++slot) ready_[slot].store(true);
        for (int32_t slot : pending_) ready_[static_cast<std::size_t>(slot)].store(false);
        plan.add(static_cast<int64_t>(pending_.size()), [this](int64_t item, int) {
            const int32_t slot = pending_[static_cast<std::size_t>(item)];
            const double r[3] = {vector_component(slot, 0), vector_component(slot, 1),
                                 vector_component(slot, 2)};
            kernels::green_derivatives_up_to(k_, r, 2 * layout_.order, layout_.factorials,
                                             cache_.tensor(slot));
            ready_[static_cast<std::size_t>(slot)].store(true, std::memory_order_release);
        });

        // Each piece is a contiguous run of slices: the page faults of a run
        // stay with one thread instead of meeting in the same page tables.
        // Pieces of about piece_bytes (two page tables' worth, so that few are
        // shared), and a few per worker at least, taken as workers come free,
        // even out threads that the machine runs at different speeds.
        const std::size_t count = batch_.size();
        const std::size_t slice_bytes = static_cast<std::size_t>(layout_.terms) *
                                        static_cast<std::size_t>(layout_.terms) *
                                        sizeof(std::complex<float>);
        const std::size_t pieces = std::min<std::size_t>(
            count, std::max<std::size_t>(pieces_per_worker * static_cast<std::size_t>(team_.size()),
                                         count * slice_bytes / piece_bytes));
        non_finite_.assign(count, 0);
        plan.add(static_cast<int64_t>(pieces), [this, count, pieces](int64_t item, int worker) {
            const std::size_t from = count * static_cast<std::size_t>(item) / pieces;
            const std::size_t to = count * static_cast<std::size_t>(item + 1) / pieces;
            for (std::size_t j = from; j < to; ++j) non_finite_[j] = fill_slice(batch_[j], worker);
        });
    }

    // After the job of add_queued: notes what it stored that is not finite
    // and starts the next batch.
    void queued_filled() {
        if (batch_.empty()) return;
        for (int32_t slot : pending_) cache_.computed(slot);
        note_first_non_finite();
        batch_.clear();
        ++batch_number_;
    }

private:
    void classify_offsets(int32_t near_width) {
        std::vector<GridOffset> representatives;
        for_each_offset(near_width, [&](int64_t v, int64_t x, int64_t y, int64_t z) {
            const OffsetClass kind = classify({x, y, z});
            std::size_t number = 0;
            while (number < representatives.size() &&
                   representatives[number] != kind.representative)
                ++number;
            if (number == representatives.size()) representatives.push_back(kind.representative);
            offsets_.push_back({v, kind, static_cast<int32_t>(number)});
        });
        offset_classes_ = static_cast<int32_t>(representatives.size());
    }

    // The slot of a class at the level begun last, claimed for the current
    // batch (which may end here to make room); -1 for a zero vector.
    int32_t slot_for(const OffsetClass &kind) {
        const Level &l = levels_.back();
        if (is_zero(kind.representative, l.edge)) return -1;
        int32_t slot = cache_.claim(kind.representative, l.level, l.edge, batch_number_);
        if (slot < 0) {
            fill_queued();
            slot = cache_.claim(kind.representative, l.level, l.edge, batch_number_);
        }
        return slot;
    }
    void push(int64_t third, const OffsetClass &kind, int32_t slot) {
        const Level &l = levels_.back();
        batch_.push_back(
            {&l.slices(1, 1, third), third, static_cast<int32_t>(levels_.size() - 1), kind, slot});
        if (batch_.size() == batch_translations) fill_queued();
    }

    // A level of the call, as the driver began it.
    struct Level {
        BlockMatrices slices;
        int64_t level;
        bool pair_list;
        double edge;
        std::function<std::string()> advice;
    };
    static constexpr std::size_t pieces_per_worker = 4;
    static constexpr std::size_t piece_bytes = std::size_t{4} << 20;

    static bool is_zero(const GridOffset &representative, double edge) {
        for (int axis = 0; axis < 3; ++axis)
            if (static_cast<double>(representative[axis]) * edge != 0.0) return false;
        return true;
    }
    // Each component the product of the integer and the level edge, rounded
    // once: the representative's vector is the member's up to sign and order.
    double vector_component(int32_t slot, int axis) const {
        return static_cast<double>(cache_.representative(slot)[axis]) * cache_.edge(slot);
    }
    bool fill_slice(const Translation &tr, int worker) {
        if (tr.slot < 0) {
            fill_undefined_translation(layout_, tr.matrix);
            return true;
        }
        while (!ready_[static_cast<std::size_t>(tr.slot)].load(std::memory_order_acquire))
            std::this_thread::yield();
        const complexd *tensor = cache_.tensor(tr.slot);
        if (!tr.kind.identity()) {
            complexd *member = buffers_.of(worker);
            symmetry_->member_tensor(tr.kind, tensor, member);
            tensor = member;
        }
        return gather_->fill(tensor, tr.matrix);
    }
    void note_first_non_finite() {
        if (found_) return;
        for (std::size_t j = 0; j < batch_.size(); ++j) {
            if (!non_finite_[j]) continue;
            const Translation &tr = batch_[j];
            const Level &l = levels_[static_cast<std::size_t>(tr.level)];
            found_ = Finding::stored_value(
                tr.slot < 0 ? describe_zero_vector(l.level, tr.third, l.pair_list,
                                                   l.advice ? l.advice() : std::string())
                            : describe_non_finite(layout_, tr.matrix, l.level, tr.third, l.edge));
            return;
        }
    }

    const LayoutView &layout_;
    double k_;
    // Built on the first slice, so that a call that fills none pays nothing.
    std::optional<TranslationGather> gather_;
    std::optional<TensorSymmetry> symmetry_;
    TensorCache cache_;
    parallel::WorkerScratch<complexd *, complexd> buffers_;
    parallel::WorkerTeam &team_;
    std::vector<Level> levels_;
    std::vector<ClassedOffset> offsets_;  // of the offset levels, made on the first
    int32_t offset_classes_ = 0;
    std::vector<Translation> batch_;
    std::vector<int32_t> pending_;                // slots the batch evaluates
    std::unique_ptr<std::atomic<bool>[]> ready_;  // by slot: its tensor is evaluated
    std::vector<uint8_t> non_finite_;
    uint64_t batch_number_ = 1;
    Finding found_;
};

TranslationFill::TranslationFill(const LayoutView &layout, double k, const GeometryView &geometry,
                                 const TreeView &tree, complexd *derivative_buffer,
                                 parallel::WorkerTeam &team)
    : geometry_(geometry),
      tree_(tree),
      terms_(layout.terms),
      batches_(std::make_unique<TranslationBatches>(layout, k, derivative_buffer, team)) {}

TranslationFill::~TranslationFill() = default;

void TranslationFill::fill_level(OperatorBlock &block, int64_t level, bool pair_list) {
    if (terms_ <= 0 || !BlockMatrices(block.op).served()) return;
    batches_->begin_level(block, level, pair_list,
                          geometry_.level_edge(static_cast<int32_t>(level)),
                          pair_list ? std::function<std::string()>([this, level] {
                              return grid_advice(geometry_, tree_, level);
                          })
                                    : nullptr);
    if (pair_list) {
        // The receiving box's grid position minus the partner's.
        const IndexRange pairs = tree_.pairs(level);
        for (int64_t j = pairs.lower; j <= pairs.upper; ++j) {
            const auto to = geometry_.grid_position(tree_.coordinate_row(tree_.receiving_box(j)));
            const auto from = geometry_.grid_position(tree_.coordinate_row(tree_.partner_box(j)));
            batches_->queue(
                j, {int64_t{to[0]} - from[0], int64_t{to[1]} - from[1], int64_t{to[2]} - from[2]});
        }
    } else {
        batches_->queue_offsets(geometry_.near_width());
    }
}

void TranslationFill::add_rest_to(parallel::JobPlan &plan) { batches_->add_queued(plan); }

Finding TranslationFill::found() {
    batches_->queued_filled();
    return batches_->found();
}

}  // namespace aceops::ace
