#include "ace/translations.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "ace/derivative_symmetry.h"
#include "ace/translation_gather.h"
#include "boundary/allocation.h"
#include "boundary/method.h"
#include "kernels/green_derivatives.h"
#include "kernels/layout.h"
#include "kernels/single_precision.h"

namespace aceops::ace {

using boundary::ArrayKind;
using boundary::GeometryView;
using boundary::IndexRange;
using boundary::TreeView;
using complexf = std::complex<float>;
using complexd = std::complex<double>;

int64_t offset_count(int32_t near_width) {
    // Beyond these widths the cube no longer fits in 64 bits; no block that
    // large can be allocated anyway, and a negative width has no offsets.
    constexpr int64_t widest = int64_t{1} << 18;
    if (near_width > widest) return std::numeric_limits<int64_t>::max();
    if (near_width < -widest) return -1;
    const int64_t s = 4 * int64_t{near_width} + 3, a = 2 * int64_t{near_width} + 1;
    return s * s * s - a * a * a;
}

void fill_undefined_translation(const Layout &t, complexf *matrix) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::size_t count = static_cast<std::size_t>(t.terms) * static_cast<std::size_t>(t.terms);
    std::fill(matrix, matrix + count, complexf(nan, nan));
}

bool is_pair_list_level(const TreeView &tree, int32_t first_level, const char *method,
                        int32_t level) {
    const bool trelk = boundary::method_is_trelk(method);
    return int64_t{level} == int64_t{tree.root_level()} + 2 || (trelk && level == first_level);
}

namespace {

OperatorBlock &level_block(AceOperators &ops, int64_t level) {
    return boundary::element<OperatorBlock>(ops.translations, level);
}

// One translation of a level, with the class of its grid offset.
struct Translation {
    int64_t third;      // offset number or pair index
    OffsetClass kind;   // d as a signed permutation of its class representative
    int32_t slot = -1;  // tensor of the representative; -1: the vector is zero
};

// Tensors of class representatives at one level edge, in a bounded number
// of slots. Slots are claimed for the translations of one batch; a batch
// ends when it would need more classes than there are slots.
class TensorCache {
public:
    TensorCache(int32_t positions, std::size_t slots) : positions_(positions), slots_(slots) {}

    // Forgets every class (a new level edge); the storage stays.
    void clear() {
        for (Slot &s : slots_) s.used = s.computed = false;
    }
    // The slot that holds (or will hold) the class, or -1 when every slot
    // is taken by the current batch.
    int32_t claim(const GridOffset &representative, uint64_t batch) {
        for (std::size_t i = 0; i < slots_.size(); ++i)
            if (slots_[i].used && slots_[i].representative == representative) {
                slots_[i].batch = batch;
                return static_cast<int32_t>(i);
            }
        for (std::size_t i = 0; i < slots_.size(); ++i)
            if (!slots_[i].used || slots_[i].batch != batch) {
                Slot &s = slots_[i];
                s.used = true;
                s.computed = false;
                s.representative = representative;
                s.batch = batch;
                s.tensor.resize(static_cast<std::size_t>(positions_));
                return static_cast<int32_t>(i);
            }
        return -1;
    }
    // Slots claimed but not yet evaluated; they are evaluated by the caller.
    std::vector<int32_t> pending() {
        std::vector<int32_t> list;
        for (std::size_t i = 0; i < slots_.size(); ++i)
            if (slots_[i].used && !slots_[i].computed) list.push_back(static_cast<int32_t>(i));
        return list;
    }
    const GridOffset &representative(int32_t slot) const { return slots_[slot].representative; }
    complexd *tensor(int32_t slot) { return slots_[slot].tensor.data(); }
    void computed(int32_t slot) { slots_[slot].computed = true; }

private:
    struct Slot {
        bool used = false, computed = false;
        GridOffset representative{};
        uint64_t batch = 0;
        std::vector<complexd> tensor;
    };
    int32_t positions_;
    std::vector<Slot> slots_;
};

// At most this many translations wait in one batch (their bookkeeping is
// all the memory a batch needs), and the slots hold at most this many bytes.
constexpr std::size_t batch_translations = 4096;
constexpr std::size_t tensor_slot_bytes = std::size_t{16} << 20;
constexpr std::size_t most_slots = 64;

std::size_t slot_count(int32_t positions) {
    const std::size_t bytes = static_cast<std::size_t>(positions) * sizeof(complexd);
    const std::size_t fit = bytes == 0 ? most_slots : tensor_slot_bytes / bytes;
    return std::clamp<std::size_t>(fit, 1, most_slots);
}

// The non-finite value of a filled slice that comes first in memory, and
// the largest order whose entries all stay finite in it.
std::string describe_non_finite(const Layout &t, const complexf *matrix, int64_t level,
                                int64_t third, double edge) {
    const int64_t n = t.terms;
    int64_t first_i = 0, first_m = 0;
    int32_t finite_order = t.order;
    for (int64_t m = 1; m <= n; ++m)
        for (int64_t i = 1; i <= n; ++i) {
            const complexf v = matrix[(i - 1) + n * (m - 1)];
            if (std::isfinite(v.real()) && std::isfinite(v.imag())) continue;
            if (first_i == 0) first_i = i, first_m = m;
            const auto a = t.exponents(static_cast<int32_t>(i));
            const auto b = t.exponents(static_cast<int32_t>(m));
            const int32_t order = std::max(a[0] + a[1] + a[2], b[0] + b[1] + b[2]);
            finite_order = std::min(finite_order, order - 1);
        }
    char line[512];
    std::snprintf(line, sizeof line,
                  "AceOperators.translations(%lld)%%op(%lld, %lld, %lld) is not finite in single "
                  "precision (level edge %.6g): at this edge derivatives up to order 2P overflow "
                  "and orders up to P = %d stay finite; express lengths in units in which the "
                  "finest box edge is near 1 (k scales inversely)",
                  static_cast<long long>(level), static_cast<long long>(first_i),
                  static_cast<long long>(first_m), static_cast<long long>(third), edge,
                  finite_order);
    return line;
}

std::string describe_zero_vector(int64_t level, int64_t third, bool pair_list) {
    char line[384];
    std::snprintf(line, sizeof line,
                  "AceOperators.translations(%lld)%%op(:, :, %lld) holds NaN: its translation "
                  "vector is 0 (%s), where G has no derivatives; list no such %s",
                  static_cast<long long>(level), static_cast<long long>(third),
                  pair_list ? "the pair's two boxes share a grid position"
                            : "the level edge is 0: is the level finer than finest_level?",
                  pair_list ? "pair" : "level");
    return line;
}

// Fills the blocks of a set-up call level by level: the translations of a
// level in their index order, in batches; per batch the class tensors it
// lacks, then every slice.
class TranslationFill {
public:
    TranslationFill(const Layout &t, double k, complexd *worker0_buffer, parallel::WorkerTeam &team,
                    boundary::Finding &finding)
        : t_(t),
          k_(k),
          cache_(t.rows, slot_count(t.rows)),
          buffers_(static_cast<std::size_t>(team.size())),
          worker0_buffer_(worker0_buffer),
          team_(team),
          finding_(finding) {
        batch_.reserve(batch_translations);
    }

    // Starts a level of edge `edge`; its slices lie in `block`.
    void begin(const OperatorBlock &block, int64_t level, bool pair_list, double edge) {
        block_ = &block;
        level_ = level;
        pair_list_ = pair_list;
        edge_ = edge;
        cache_.clear();
        batch_.clear();
    }

    void add(int64_t third, const GridOffset &d) {
        Translation tr{third, classify(d)};
        if (!is_zero(tr.kind.representative)) {
            tr.slot = cache_.claim(tr.kind.representative, batch_number_);
            if (tr.slot < 0) {
                flush();
                tr.slot = cache_.claim(tr.kind.representative, batch_number_);
            }
        }
        batch_.push_back(tr);
        if (batch_.size() == batch_translations) flush();
    }

    // Fills the slices of every translation added so far.
    void flush() {
        if (batch_.empty()) return;
        if (!gather_) {
            gather_.emplace(t_);
            symmetry_.emplace(t_);
        }
        const std::vector<int32_t> pending = cache_.pending();
        team_.for_each(static_cast<int64_t>(pending.size()), [&](int64_t item, int) {
            const int32_t slot = pending[static_cast<std::size_t>(item)];
            const double r[3] = {vector_component(slot, 0), vector_component(slot, 1),
                                 vector_component(slot, 2)};
            kernels::green_derivatives_up_to(k_, r, 2 * t_.order, t_.factorials,
                                             cache_.tensor(slot));
        });
        for (int32_t slot : pending) cache_.computed(slot);

        // Each worker fills one contiguous run of slices: the page faults of
        // a run stay with one thread instead of meeting in the same page
        // tables. Slices cost the same, so equal runs balance.
        const std::size_t count = batch_.size();
        const std::size_t workers = std::min<std::size_t>(count, team_.size());
        non_finite_.assign(count, 0);
        team_.for_each(static_cast<int64_t>(workers), [&](int64_t item, int worker) {
            const std::size_t from = count * static_cast<std::size_t>(item) / workers;
            const std::size_t to = count * static_cast<std::size_t>(item + 1) / workers;
            for (std::size_t j = from; j < to; ++j) non_finite_[j] = fill_slice(batch_[j], worker);
        });
        note_first_non_finite();
        batch_.clear();
        ++batch_number_;
    }

private:
    bool is_zero(const GridOffset &representative) const {
        for (int axis = 0; axis < 3; ++axis)
            if (static_cast<double>(representative[axis]) * edge_ != 0.0) return false;
        return true;
    }
    // Each component the product of the integer and the level edge, rounded
    // once: the representative's vector is the member's up to sign and order.
    double vector_component(int32_t slot, int axis) const {
        return static_cast<double>(cache_.representative(slot)[axis]) * edge_;
    }
    complexf *slice(int64_t third) const {
        return &boundary::element<complexf>(block_->op, 1, 1, third);
    }
    complexd *buffer(int worker) {
        if (worker == 0 && worker0_buffer_ != nullptr) return worker0_buffer_;
        auto &b = buffers_[static_cast<std::size_t>(worker)];
        if (b.empty()) b.resize(static_cast<std::size_t>(t_.rows));
        return b.data();
    }
    bool fill_slice(const Translation &tr, int worker) {
        complexf *matrix = slice(tr.third);
        if (tr.slot < 0) {
            fill_undefined_translation(t_, matrix);
            return true;
        }
        const complexd *tensor = cache_.tensor(tr.slot);
        if (!tr.kind.identity()) {
            complexd *member = buffer(worker);
            symmetry_->member_tensor(tr.kind, tensor, member);
            tensor = member;
        }
        return gather_->fill(tensor, matrix);
    }
    void note_first_non_finite() {
        if (finding_.found) return;
        for (std::size_t j = 0; j < batch_.size(); ++j) {
            if (!non_finite_[j]) continue;
            const Translation &tr = batch_[j];
            finding_.note(tr.slot < 0
                              ? describe_zero_vector(level_, tr.third, pair_list_)
                              : describe_non_finite(t_, slice(tr.third), level_, tr.third, edge_));
            return;
        }
    }

    const Layout &t_;
    double k_, edge_ = 0.0;
    // Built on the first slice, so that a call that fills none pays nothing.
    std::optional<TranslationGather> gather_;
    std::optional<TensorSymmetry> symmetry_;
    TensorCache cache_;
    std::vector<std::vector<complexd>> buffers_;
    complexd *worker0_buffer_;
    parallel::WorkerTeam &team_;
    const OperatorBlock *block_ = nullptr;
    int64_t level_ = 0;
    bool pair_list_ = false;
    std::vector<Translation> batch_;
    std::vector<uint8_t> non_finite_;
    uint64_t batch_number_ = 1;
    boundary::Finding &finding_;
};

}  // namespace

void allocate_translations(const TreeView &tree, AceOperators &ops, int32_t terms,
                           int32_t near_width, const char *method) {
    const int32_t first = ops.first_level, last = ops.last_level;
    boundary::allocate(ArrayKind::record_component, ops.translations, sizeof(OperatorBlock),
                       {{first, last}});
    if (!writable(ops.translations)) return;
    for (int64_t l = last; l >= first; --l) {
        const int32_t level = static_cast<int32_t>(l);
        const IndexRange third = is_pair_list_level(tree, first, method, level)
                                     ? tree.pairs(level)
                                     : IndexRange{1, offset_count(near_width)};
        boundary::allocate(ArrayKind::record_component, level_block(ops, l).op, sizeof(complexf),
                           {{1, terms}, {1, terms}, third});
    }
}

void fill_translations(const Layout &t, double k, const GeometryView &geometry,
                       const TreeView &tree, AceOperators &ops, complexd *derivative_buffer,
                       const char *method, parallel::WorkerTeam &team, boundary::Finding &finding) {
    const int32_t first = ops.first_level, last = ops.last_level;
    if (!writable(ops.translations)) return;
    if (!t.ready) {
        // The method is compared per level all the same, as in every call.
        for (int64_t l = last; l >= first; --l)
            is_pair_list_level(tree, first, method, static_cast<int32_t>(l));
        return;
    }
    TranslationFill fill(t, k, derivative_buffer, team, finding);
    for (int64_t l = last; l >= first; --l) {
        const int32_t level = static_cast<int32_t>(l);
        const bool pair_list = is_pair_list_level(tree, first, method, level);
        const OperatorBlock &block = level_block(ops, l);
        if (t.terms <= 0 || !writable(block.op)) continue;
        fill.begin(block, l, pair_list, geometry.level_edge(level));
        if (pair_list) {
            // The receiving box's grid position minus the partner's.
            const IndexRange pairs = tree.pairs(level);
            for (int64_t j = pairs.lower; j <= pairs.upper; ++j) {
                const auto to = geometry.grid_position(tree.coordinate_row(tree.receiving_box(j)));
                const auto from = geometry.grid_position(tree.coordinate_row(tree.partner_box(j)));
                fill.add(j, {int64_t{to[0]} - from[0], int64_t{to[1]} - from[1],
                             int64_t{to[2]} - from[2]});
            }
        } else {
            for_each_offset(geometry.near_width(), [&](int64_t v, int64_t x, int64_t y, int64_t z) {
                fill.add(v, {x, y, z});
            });
        }
        fill.flush();
    }
}

}  // namespace aceops::ace
