#include "fmm/octant_tables.h"

#include <algorithm>
#include <array>
#include <complex>
#include <functional>
#include <optional>
#include <vector>

#include "boundary/field_names.h"
#include "boundary/message.h"
#include "boundary/record_component.h"
#include "fmm/wave_monomial_products.h"
#include "kernels/geometry.h"
#include "kernels/single_precision.h"
#include "kernels/trigonometry.h"
#include "parallel/worker_scratch.h"

namespace aceops::fmm {

using boundary::Finding;
using boundary::RecordComponent;
using complexd = std::complex<double>;
using complexf = std::complex<float>;
using Table = RecordComponent<complexf, 3>;

namespace {

// One worker's tables: powers 0..order and the two term vectors.
struct TermScratch {
    double *x_powers, *y_powers, *z_powers;
    complexd *outgoing, *incoming;
};

// Rounds the first `computed` terms into out[0..terms) and zeroes the
// positions past them (a term_count above T(P)); true when a stored value
// is not finite.
bool store_terms(const complexd *values, int64_t computed, int64_t terms, complexf *out) {
    const int64_t n = std::min(computed, terms);
    const bool non_finite = kernels::scale_to_single(reinterpret_cast<const double *>(values), 1.0,
                                                     reinterpret_cast<float *>(out), 2 * n);
    std::fill(out + n, out + terms, complexf(0.0f, 0.0f));
    return non_finite;
}

// Directions per batch: ace_to_wave runs over directions fastest, so a
// worker rounds the terms of a batch of directions into a buffer of its own
// and then writes each position's run of directions at once.
constexpr int64_t most_directions_per_item = 64;
constexpr int64_t staging_bytes = int64_t{1} << 19;

// The call's work tables for worker 0, when the run time handed them out.
std::optional<TermScratch> call_tables(const WorkTables &w) {
    if (!(w.x_powers.served() && w.y_powers.served() && w.z_powers.served() &&
          w.outgoing.served() && w.incoming.served()))
        return std::nullopt;
    return TermScratch{w.x_powers.data(), w.y_powers.data(), w.z_powers.data(), w.outgoing.data(),
                       w.incoming.data()};
}

// Fills both tables an octant per worker: the planes of one octant are
// contiguous in both, so their pages are touched by one thread. Within an
// octant, directions go in batches: terms rounded into the worker's staging,
// wave_to_ace a column per direction, ace_to_wave a run of directions per
// position.
class OctantTableFill {
public:
    OctantTableFill(double k, double h, const HybridSizes &s, const WorkTables &work,
                    FmmOperators &ops, parallel::WorkerTeam &team)
        : k_(k),
          h_(h),
          s_(s),
          first_position_(work.first_position.data()),
          last_position_(work.last_position.data()),
          unit_r_(ops.unit_r),
          ace_to_wave_(ops.ace_to_wave),
          wave_to_ace_(ops.wave_to_ace),
          team_(team),
          per_item_(std::clamp<int64_t>(
              staging_bytes / std::max<int64_t>(1, s.terms * int64_t{sizeof(complexf)}), 1,
              most_directions_per_item)),
          scratch_(team.size(), call_tables(work), scratch_elements(s), carve(s)),
          staging_(team.size(), std::nullopt, static_cast<std::size_t>(per_item_ * s.terms),
                   [](complexf *own) { return own; }) {}

    Finding run() {
        std::vector<uint8_t> non_finite(8, 0);
        team_.for_each(8, [&](int64_t octant, int worker) {
            bool bad = false;
            for (int64_t from = -1; from <= s_.last_direction; from += per_item_)
                bad |= fill_batch(static_cast<int>(octant), from,
                                  std::min(per_item_, s_.last_direction - from + 1), worker);
            non_finite[static_cast<std::size_t>(octant)] = bad;
        });
        for (int octant = 0; octant < 8; ++octant)
            if (non_finite[static_cast<std::size_t>(octant)])
                return Finding::stored_value(boundary::message(
                    boundary::fmm_field::ace_to_wave, " or wave_to_ace of octant ", octant,
                    " is not finite in single precision: (k times the unit direction)^P "
                    "overflows at k = ",
                    boundary::significant(k_, 6),
                    "; express lengths in units in which the finest box edge is near 1 (k "
                    "scales inversely)"));
        return {};
    }

private:
    // Powers 0..order of three doubles, then the two term vectors: in
    // complex elements, whose storage doubles may share.
    static std::size_t power_elements(const HybridSizes &s) {
        return (3 * (static_cast<std::size_t>(s.computed_order) + 1) + 1) / 2;
    }
    static std::size_t scratch_elements(const HybridSizes &s) {
        return power_elements(s) + 2 * static_cast<std::size_t>(s.computed_terms);
    }
    static std::function<TermScratch(complexd *)> carve(const HybridSizes &s) {
        const std::size_t order_size = static_cast<std::size_t>(s.computed_order) + 1;
        const std::size_t powers = power_elements(s);
        const std::size_t computed = static_cast<std::size_t>(s.computed_terms);
        return [=](complexd *p) {
            double *d = reinterpret_cast<double *>(p);
            return TermScratch{d, d + order_size, d + 2 * order_size, p + powers,
                               p + powers + computed};
        };
    }

    // Taylor terms of orders 0..computed_order with the given phase.
    void fill_terms(const TermScratch &w, complexd phase, complexd *terms) const {
        for (int32_t n = 0; n <= s_.computed_order; ++n) {
            const int32_t first = first_position_[n];
            wave_monomial_products(w.x_powers, w.y_powers, w.z_powers, n, terms + (first - 1),
                                   last_position_[n] - first + 1, phase);
        }
    }

    // Powers of k times the direction's components, by repeated products.
    void fill_powers(const TermScratch &w, double kx, double ky, double kz) const {
        if (s_.computed_order < 0) return;
        w.x_powers[0] = w.y_powers[0] = w.z_powers[0] = 1.0;
        for (int32_t n = 1; n <= s_.computed_order; ++n) {
            w.x_powers[n] = w.x_powers[n - 1] * (k_ * kx);
            w.y_powers[n] = w.y_powers[n - 1] * (k_ * ky);
            w.z_powers[n] = w.z_powers[n - 1] * (k_ * kz);
        }
    }

    // Directions from..from + count - 1 of one octant; true when a stored
    // value is not finite.
    bool fill_batch(int octant, int64_t from, int64_t count, int worker) {
        const TermScratch w = scratch_.of(worker);
        complexf *staged = staging_.of(worker);
        const int64_t terms = s_.terms;
        const std::array<double, 3> r = kernels::child_offset(octant, h_);
        bool bad = false;
        for (int64_t j = 0; j < count; ++j) {
            const int64_t d = from + j;
            const double kx = unit_r_(d, 1), ky = unit_r_(d, 2), kz = unit_r_(d, 3);
            fill_powers(w, kx, ky, kz);
            const double s_dot = (kx * r[0] + ky * r[1]) + kz * r[2];
            complexd out_phase, in_phase;
            kernels::unit_phases(k_ * s_dot, out_phase, in_phase);
            fill_terms(w, out_phase, w.outgoing);
            bad |= store_terms(w.outgoing, s_.computed_terms, terms, staged + j * terms);
            fill_terms(w, in_phase, w.incoming);
            bad |= store_terms(w.incoming, s_.computed_terms, terms, &wave_to_ace_(1, d, octant));
        }
        for (int64_t m = 1; m <= terms; ++m) {
            complexf *run = &ace_to_wave_(from, m, octant);
            for (int64_t j = 0; j < count; ++j) run[j] = staged[j * terms + (m - 1)];
        }
        return bad;
    }

    double k_, h_;
    const HybridSizes &s_;
    const int32_t *first_position_, *last_position_;
    RecordComponent<float, 2> unit_r_;
    Table ace_to_wave_, wave_to_ace_;
    parallel::WorkerTeam &team_;
    int64_t per_item_;
    parallel::WorkerScratch<TermScratch, complexd> scratch_;
    parallel::WorkerScratch<complexf *, complexf> staging_;
};

}  // namespace

void allocate_octant_tables(const HybridSizes &s, FmmOperators &ops) {
    Table(ops.ace_to_wave).allocate({{-1, s.last_direction}, {1, s.terms}, {0, 7}});
    Table(ops.wave_to_ace).allocate({{1, s.terms}, {-1, s.last_direction}, {0, 7}});
}

Finding fill_octant_tables(double k, double h, const HybridSizes &s, const WorkTables &work,
                           FmmOperators &ops, parallel::WorkerTeam &team) {
    if (!Table(ops.ace_to_wave).served() || !Table(ops.wave_to_ace).served() ||
        !RecordComponent<float, 2>(ops.unit_r).served())
        return {};
    if (!work.first_position.served() || !work.last_position.served())
        return Finding::memory(
            "the run time handed out no memory for the work tables first_position and "
            "last_position; FmmOperators.ace_to_wave and wave_to_ace are left unfilled");
    const int64_t directions = s.last_direction + 2;  // -1..last_direction
    if (directions <= 0 || s.terms <= 0) return {};   // nothing to store
    return OctantTableFill(k, h, s, work, ops, team).run();
}

}  // namespace aceops::fmm
