#include "fmm/octant_tables.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

#include "boundary/allocation.h"
#include "fmm/wave_monomial_products.h"
#include "kernels/geometry.h"
#include "kernels/layout.h"
#include "kernels/single_precision.h"
#include "kernels/trigonometry.h"

namespace aceops::fmm {

using boundary::ArrayKind;
using complexd = std::complex<double>;
using complexf = std::complex<float>;

namespace {

// One worker's tables: powers 0..order and the two term vectors.
struct TermScratch {
    double *x_powers, *y_powers, *z_powers;
    complexd *outgoing, *incoming;
};

// Taylor terms of orders 0..order with the given phase.
void fill_terms(const TermScratch &w, const int32_t *first_position, const int32_t *last_position,
                int32_t order, complexd phase, complexd *terms) {
    for (int32_t n = 0; n <= order; ++n) {
        const int32_t first = first_position[n];
        wave_monomial_products(w.x_powers, w.y_powers, w.z_powers, n, terms + (first - 1),
                               last_position[n] - first + 1, phase);
    }
}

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

}  // namespace

void allocate_octant_tables(const HybridSizes &s, FmmOperators &ops) {
    boundary::allocate(ArrayKind::record_component, ops.ace_to_wave, sizeof(complexf),
                       {{-1, s.last_direction}, {1, s.terms}, {0, 7}});
    boundary::allocate(ArrayKind::record_component, ops.wave_to_ace, sizeof(complexf),
                       {{1, s.terms}, {-1, s.last_direction}, {0, 7}});
}

void fill_octant_tables(double k, double h, const HybridSizes &s, const ArrayDescriptor2 &unit_r,
                        const WorkTables &scratch, FmmOperators &ops, parallel::WorkerTeam &team,
                        boundary::Finding &finding) {
    const int64_t last_d = s.last_direction;
    const int64_t terms = s.terms;
    if (!boundary::writable(ops.ace_to_wave) || !boundary::writable(ops.wave_to_ace) ||
        !boundary::writable(unit_r))
        return;
    if (!scratch.first_position.served() || !scratch.last_position.served()) {
        finding.note(
            "the run time handed out no memory for the work tables first_position and "
            "last_position; FmmOperators.ace_to_wave and wave_to_ace are left unfilled",
            boundary::Finding::Kind::memory);
        return;
    }
    const int32_t order = s.computed_order;
    const int64_t directions = last_d + 2;      // -1..last_d
    if (directions <= 0 || terms <= 0) return;  // nothing to store
    const std::size_t order_size = static_cast<std::size_t>(order + 1);
    const std::size_t computed = static_cast<std::size_t>(s.computed_terms);
    std::vector<std::vector<double>> own_powers(static_cast<std::size_t>(team.size()));
    std::vector<std::vector<complexd>> own_terms(static_cast<std::size_t>(team.size()));
    // Worker 0 computes in the call's work tables when the run time handed
    // them out.
    const bool served = scratch.x_powers.served() && scratch.y_powers.served() &&
                        scratch.z_powers.served() && scratch.outgoing.served() &&
                        scratch.incoming.served();
    auto tables_of = [&](int worker) {
        if (worker == 0 && served)
            return TermScratch{scratch.x_powers.data(), scratch.y_powers.data(),
                               scratch.z_powers.data(), scratch.outgoing.data(),
                               scratch.incoming.data()};
        auto &p = own_powers[static_cast<std::size_t>(worker)];
        auto &t = own_terms[static_cast<std::size_t>(worker)];
        if (p.empty()) p.resize(3 * order_size);
        if (t.empty()) t.resize(2 * computed);
        return TermScratch{p.data(), p.data() + order_size, p.data() + 2 * order_size, t.data(),
                           t.data() + computed};
    };
    const int32_t *first_position = scratch.first_position.data();
    const int32_t *last_position = scratch.last_position.data();

    const int64_t per_item =
        std::clamp<int64_t>(staging_bytes / std::max<int64_t>(1, terms * int64_t{sizeof(complexf)}),
                            1, most_directions_per_item);
    // One batch of directions of one octant: terms rounded into the worker's
    // staging, wave_to_ace a column per direction, ace_to_wave a run of
    // directions per position.
    std::vector<std::vector<complexf>> staging(static_cast<std::size_t>(team.size()));
    auto fill_batch = [&](int octant, int64_t from, int64_t count, int worker) {
        const TermScratch w = tables_of(worker);
        std::vector<complexf> &staged = staging[static_cast<std::size_t>(worker)];
        staged.resize(static_cast<std::size_t>(per_item * terms));
        const std::array<double, 3> r = kernels::child_offset(octant, h);
        bool bad = false;
        for (int64_t j = 0; j < count; ++j) {
            const int64_t d = from + j;
            const double kx = boundary::element<float>(unit_r, d, 1);
            const double ky = boundary::element<float>(unit_r, d, 2);
            const double kz = boundary::element<float>(unit_r, d, 3);
            if (order >= 0) {
                w.x_powers[0] = w.y_powers[0] = w.z_powers[0] = 1.0;
                for (int32_t n = 1; n <= order; ++n) {
                    w.x_powers[n] = w.x_powers[n - 1] * (k * kx);
                    w.y_powers[n] = w.y_powers[n - 1] * (k * ky);
                    w.z_powers[n] = w.z_powers[n - 1] * (k * kz);
                }
            }
            const double s_dot = (kx * r[0] + ky * r[1]) + kz * r[2];
            complexd out_phase, in_phase;
            kernels::unit_phases(k * s_dot, out_phase, in_phase);
            fill_terms(w, first_position, last_position, order, out_phase, w.outgoing);
            bad |= store_terms(w.outgoing, s.computed_terms, terms, staged.data() + j * terms);
            fill_terms(w, first_position, last_position, order, in_phase, w.incoming);
            bad |= store_terms(w.incoming, s.computed_terms, terms,
                               &boundary::element<complexf>(ops.wave_to_ace, 1, d, octant));
        }
        for (int64_t m = 1; m <= terms; ++m) {
            complexf *run = &boundary::element<complexf>(ops.ace_to_wave, from, m, octant);
            for (int64_t j = 0; j < count; ++j) run[j] = staged[j * terms + (m - 1)];
        }
        return bad;
    };
    // An octant per worker: its planes of both tables are contiguous, so its
    // pages are touched by one thread.
    std::vector<uint8_t> non_finite(8, 0);
    team.for_each(8, [&](int64_t octant, int worker) {
        bool bad = false;
        for (int64_t from = -1; from <= last_d; from += per_item)
            bad |= fill_batch(static_cast<int>(octant), from, std::min(per_item, last_d - from + 1),
                              worker);
        non_finite[static_cast<std::size_t>(octant)] = bad;
    });
    for (int octant = 0; octant < 8 && !finding.found; ++octant) {
        if (!non_finite[static_cast<std::size_t>(octant)]) continue;
        char line[384];
        std::snprintf(line, sizeof line,
                      "FmmOperators.ace_to_wave or wave_to_ace of octant %d is not finite in "
                      "single precision: (k times the unit direction)^P overflows at k = %.6g; "
                      "express lengths in units in which the finest box edge is near 1 (k scales "
                      "inversely)",
                      octant, k);
        finding.note(line);
    }
}

}  // namespace aceops::fmm
