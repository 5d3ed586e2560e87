// Shift operators between a box and its eight children. Upward blocks
// re-expand a child's moments about the parent's centre, downward blocks a
// parent's local expansion about the child's centre; both depend only on the
// level and the octant o = ox + 2 oy + 4 oz.
#ifndef ACEOPS_ACE_SHIFTS_H
#define ACEOPS_ACE_SHIFTS_H

#include <array>
#include <complex>
#include <cstdint>
#include <optional>
#include <vector>

#include "ace/layout_view.h"
#include "ace/operator_blocks.h"
#include "aceops/aceops.h"
#include "boundary/finding.h"
#include "boundary/host_records.h"
#include "parallel/worker_scratch.h"
#include "parallel/worker_team.h"

namespace aceops::ace {

enum class Shift { upward, downward };

// The tables of one (level, octant): powers 0..P of each component of the
// child offset, the monomials and the weights of the shift (T(P) each).
struct ShiftScratch {
    double *x_powers, *y_powers, *z_powers;
    double *monomials;
    double *weights;
};

// Powers and monomials of the child offset r, then the weights
// (-1)^n r^g / n! (upward) or r^g / n! (downward), n = |g|.
void build_shift_weights(const LayoutView &layout, Shift shift, const std::array<double, 3> &r,
                         const ShiftScratch &scratch);

// Writes every entry of the T(P) x T(P) matrix of one octant (first index
// fastest), in memory order: the re-expansion coefficient where the
// smaller multi-index lies below the larger, 0 elsewhere. True when a
// stored value is not finite.
bool fill_shift_matrix(const LayoutView &layout, Shift shift, const double *weights,
                       std::complex<float> *matrix);

// Fills every (level, octant) of the shift array of one direction, which
// the driver allocated over first..last-1 with its blocks, in a job of the
// team, and says the first block that stores a value that is not finite. No
// run-time call. Worker 0 works in the call's tables when they were handed
// out.
class ShiftFill {
public:
    ShiftFill(const LayoutView &layout, Shift shift, const boundary::GeometryView &geometry,
              int32_t first_level, int32_t last_level, ArrayDescriptor1 &shifts,
              const std::optional<ShiftScratch> &call_tables, int workers);
    ShiftFill(const ShiftFill &) = delete;
    ShiftFill &operator=(const ShiftFill &) = delete;

    // Its blocks as a part of a job; the fill must outlive the job.
    void add_to(parallel::JobPlan &plan);
    // After that job.
    [[nodiscard]] boundary::Finding found() const;

private:
    const LayoutView &layout_;
    Shift shift_;
    const boundary::GeometryView &geometry_;
    int64_t first_, last_parent_;
    LevelBlocks blocks_;
    parallel::WorkerScratch<ShiftScratch, double> scratch_;
    int64_t items_ = 0;
    std::vector<uint8_t> non_finite_;
};

}  // namespace aceops::ace

#endif
