#include "fmm/octant_tables.h"

#include <algorithm>
#include <array>
#include <complex>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "boundary/field_names.h"
#include "boundary/message.h"
#include "fmm/frames.h"
#include "fmm/wave_monomial_products.h"
#include "kernels/geometry.h"
#include "kernels/layout.h"
#include "kernels/single_precision.h"
#include "kernels/trigonometry.h"
#include "parallel/worker_scratch.h"

namespace aceops::fmm {

using boundary::Finding;
using complexd = std::complex<double>;
using complexf = std::complex<float>;

namespace {

// Powers 0..order of k times a direction's component, by repeated
// products, `stride` apart.
void fill_powers(double k, double component, int32_t order, double *powers, int64_t stride) {
    if (order < 0) return;
    powers[0] = 1.0;
    for (int32_t n = 1; n <= order; ++n)
        powers[n * stride] = powers[(n - 1) * stride] * (k * component);
}

// Piece `piece` of 0..total-1 cut in `pieces` equal pieces.
boundary::IndexRange piece_of(int64_t total, int64_t piece, int64_t pieces) {
    return {total * piece / pieces, total * (piece + 1) / pieces - 1};
}

// Directions per run: the run's columns of wave_to_ace stay in cache
// while its rows of ace_to_wave are written.
constexpr int64_t run_directions = 128;

// Both tables of an octant written once, in place, by one worker: the
// octant's plane is contiguous in each, so its pages are that worker's.
// Runs of directions go position by position: the run of a position is
// consecutive in ace_to_wave, and the same values with the conjugate
// phase, the entries of wave_to_ace, differ from them in a sign only
// (when both phases are conjugates and the values finite; otherwise they
// are computed afresh).
class OctantTableFill {
public:
    OctantTableFill(double k, double h, const HybridSizes &sizes, FmmOperators &ops,
                    parallel::WorkerTeam &team)
        : k_(k),
          h_(h),
          sizes_(sizes),
          directions_(sizes.last_direction + 2),
          unit_r_(ops.unit_r),
          ace_to_wave_(ops.ace_to_wave),
          wave_to_ace_(ops.wave_to_ace),
          team_(team),
          powers_(
              new double[static_cast<std::size_t>(3 * (sizes.computed_order + 1) * directions_)]),
          runs_(team.size(), std::nullopt, run_elements, carve) {}

    Finding fill_every_octant() {
        const int64_t pieces = team_.size();
        team_.for_each(pieces, [&](int64_t piece, int) {
            const boundary::IndexRange own = piece_of(directions_, piece, pieces);
            for (int64_t j = own.lower; j <= own.upper; ++j)
                for (int axis = 0; axis < 3; ++axis)
                    fill_powers(
                        k_, unit_r_(j - 1, axis + 1), sizes_.computed_order,
                        powers_.get() + axis * (sizes_.computed_order + 1) * directions_ + j,
                        directions_);
        });
        std::vector<uint8_t> non_finite(8, 0);
        team_.for_each(8, [&](int64_t octant, int worker) {
            non_finite[static_cast<std::size_t>(octant)] =
                fill_octant(static_cast<int>(octant), worker);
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
    // A worker's run: the parts of both phases over its directions, and
    // the values of one position with the phase e^{-jks}.
    struct RunScratch {
        double *out_real, *out_imag, *in_real, *in_imag;
        complexf *incoming;
    };
    static constexpr std::size_t run_elements = 5 * run_directions;
    static RunScratch carve(double *p) {
        return {p, p + run_directions, p + 2 * run_directions, p + 3 * run_directions,
                reinterpret_cast<complexf *>(p + 4 * run_directions)};
    }

    // Powers n of k times the component `axis` from direction index j on.
    const double *powers(int axis, int32_t n, int64_t j) const {
        return powers_.get() + (axis * (sizes_.computed_order + 1) + n) * directions_ + j;
    }

    // k times the direction's projection on the child offset.
    double phase_angle(int64_t d, const std::array<double, 3> &r) const {
        const double kx = unit_r_(d, 1), ky = unit_r_(d, 2), kz = unit_r_(d, 3);
        return k_ * ((kx * r[0] + ky * r[1]) + kz * r[2]);
    }

    // Both phases of directions first - 1 .. first + count - 2; true when
    // every e^{-jks} is bit for bit the conjugate of its e^{+jks}.
    bool fill_phases(const RunScratch &run, int64_t first, int64_t count,
                     const std::array<double, 3> &r) const {
        bool conjugate = true;
        for (int64_t j = 0; j < count; ++j) {
            complexd out_phase, in_phase;
            kernels::unit_phases(phase_angle(first + j - 1, r), out_phase, in_phase);
            run.out_real[j] = out_phase.real();
            run.out_imag[j] = out_phase.imag();
            run.in_real[j] = in_phase.real();
            run.in_imag[j] = in_phase.imag();
            const complexd conjugated = std::conj(out_phase);
            conjugate &= std::memcmp(&conjugated, &in_phase, sizeof in_phase) == 0;
        }
        return conjugate;
    }

    // Directions first - 1 .. first + count - 2 of position m, whose
    // multi-index is alpha: powers from that direction on.
    WaveRunIndex run_index(const kernels::PackedWalk &alpha, int64_t first) const {
        return {powers(0, alpha.x, first), powers(1, alpha.y, first), powers(2, alpha.z, first),
                alpha.order};
    }

    // wave_to_ace of `rows` consecutive positions from `column` on, with
    // the phase e^{-jks} computed afresh: where the entries are not those
    // of ace_to_wave with one sign changed. True when one is not finite.
    bool fill_incoming(const RunScratch &run, const WaveRunIndex *index, int rows, int64_t count,
                       complexf *column) const {
        bool bad = false;
        for (int r = 0; r < rows; ++r) {
            bad |= wave_monomial_run(index[r].a, index[r].b, index[r].c, index[r].order,
                                     run.in_real, run.in_imag, count, run.incoming);
            for (int64_t j = 0; j < count; ++j) column[j * sizes_.terms + r] = run.incoming[j];
        }
        return bad;
    }

    // True when a stored value of the octant is not finite.
    bool fill_octant(int octant, int worker) {
        const RunScratch run = runs_.of(worker);
        const std::array<double, 3> r = kernels::child_offset(octant, h_);
        const int64_t terms = sizes_.terms, computed = std::min(terms, sizes_.computed_terms);
        bool bad = false;
        for (int64_t first = 0; first < directions_; first += run_directions) {
            const int64_t count = std::min(run_directions, directions_ - first);
            const bool conjugate = fill_phases(run, first, count, r);
            kernels::PackedWalk alpha(1);
            int64_t m = 1;
            // Two positions at a time: their entries of a direction are
            // neighbours in wave_to_ace.
            for (; m + 1 <= computed; m += 2) {
                WaveRunIndex index[2];
                index[0] = run_index(alpha, first);
                alpha.next();
                index[1] = run_index(alpha, first);
                alpha.next();
                complexf *const rows[2] = {&ace_to_wave_(first - 1, m, octant),
                                           &ace_to_wave_(first - 1, m + 1, octant)};
                complexf *column = &wave_to_ace_(m, first - 1, octant);
                const bool outgoing_bad = wave_monomial_run_pair(index, run.out_real, run.out_imag,
                                                                 count, rows, column, terms);
                bad |= outgoing_bad;
                if (!conjugate || outgoing_bad) bad |= fill_incoming(run, index, 2, count, column);
            }
            for (; m <= terms; ++m, alpha.next()) {
                complexf *row = &ace_to_wave_(first - 1, m, octant);
                complexf *column = &wave_to_ace_(m, first - 1, octant);
                if (m > computed) {
                    std::fill(row, row + count, complexf(0.0f, 0.0f));
                    for (int64_t j = 0; j < count; ++j) column[j * terms] = complexf(0.0f, 0.0f);
                    continue;
                }
                const WaveRunIndex index = run_index(alpha, first);
                const bool outgoing_bad = wave_monomial_run(index.a, index.b, index.c, index.order,
                                                            run.out_real, run.out_imag, count, row,
                                                            conjugate ? column : nullptr, terms);
                bad |= outgoing_bad;
                if (!conjugate || outgoing_bad) bad |= fill_incoming(run, &index, 1, count, column);
            }
        }
        return bad;
    }

    double k_, h_;
    const HybridSizes &sizes_;
    int64_t directions_;  // -1..last_direction
    FrameTable unit_r_;
    OctantTable ace_to_wave_, wave_to_ace_;
    parallel::WorkerTeam &team_;
    std::unique_ptr<double[]> powers_;  // [axis][n][direction], direction fastest
    parallel::WorkerScratch<RunScratch, double> runs_;
};

}  // namespace

Finding fill_octant_tables(double k, double h, const HybridSizes &sizes, const FmmWorkTables &work,
                           FmmOperators &ops, parallel::WorkerTeam &team) {
    if (!OctantTable(ops.ace_to_wave).served() || !OctantTable(ops.wave_to_ace).served() ||
        !FrameTable(ops.unit_r).served())
        return {};
    // The fill walks the packed order itself, but a call whose order blocks
    // were not handed out leaves the tables unfilled, as it always has.
    if (!work.first_position.served() || !work.last_position.served())
        return Finding::memory(
            "the run time handed out no memory for the work tables first_position and "
            "last_position; FmmOperators.ace_to_wave and wave_to_ace are left unfilled");
    const int64_t directions = sizes.last_direction + 2;  // -1..last_direction
    if (directions <= 0 || sizes.terms <= 0) return {};   // nothing to store
    return OctantTableFill(k, h, sizes, ops, team).fill_every_octant();
}

}  // namespace aceops::fmm
