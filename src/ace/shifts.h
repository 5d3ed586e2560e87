// Shift operators between a box and its eight children. Upward blocks
// re-expand a child's moments about the parent's centre, downward blocks a
// parent's local expansion about the child's centre; both depend only on the
// level and the octant o = ox + 2 oy + 4 oz.
#ifndef ACEOPS_ACE_SHIFTS_H
#define ACEOPS_ACE_SHIFTS_H

#include <array>
#include <complex>
#include <cstdint>

#include "ace/tables.h"
#include "aceops/aceops.h"

namespace aceops::ace {

enum class Shift { upward, downward };

// The per-octant work tables: powers 0..P of each component, the monomials
// and the weights of the shift's direction (T(P) entries each).
struct ShiftWork {
    double *x_powers, *y_powers, *z_powers;
    double *monomials;
    double *weights;
};

// Powers and monomials of the child offset r, then the weights
// (-1)^n r^g / n! (upward) or r^g / n! (downward), n = |g|.
void build_shift_weights(const Tables &t, Shift shift, const std::array<double, 3> &r,
                         const ShiftWork &work);

// The N x N matrix of one octant (first index fastest); only the entries
// with the smaller multi-index below the larger one are written.
void fill_upward_octant(const Tables &t, const double *up_weights, std::complex<float> *matrix);
void fill_downward_octant(const Tables &t, const double *down_weights, std::complex<float> *matrix);

// Allocates the shift array of one direction over first..last-1 and its
// zeroed blocks (finest parent level first), then fills them.
void build_shifts(const Tables &t, Shift shift, const TreeGeometry &geometry, int32_t first_level,
                  int32_t last_level, ArrayDescriptor1 &shifts, const ShiftWork &work);

}  // namespace aceops::ace

#endif
