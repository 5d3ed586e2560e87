/*
 * Fills the matrices that carry expansions between a box and its eight children, one for each
 * parent level and octant. The ShiftFill constructor counts the matrices, add_to plans one
 * independent item for each, and found reads the outcome once the job has ended. An item turns its
 * child offset into weights in its worker's own tables and writes its matrix from them. Items meet
 * only in the layout and geometry, which they read, and in a flag vector where each has its own
 * byte.
 */
#include "ace/shifts.h"

#include <vector>

#include "ace/operator_blocks.h"
#include "boundary/field_names.h"
#include "boundary/message.h"
#include "kernels/geometry.h"
#include "kernels/monomial_products.h"
#include "kernels/single_precision.h"

namespace aceops::ace {

using boundary::Finding;
using complexf = std::complex<float>;

void build_shift_weights(const LayoutView &layout, Shift shift, const std::array<double, 3> &r,
                         const ShiftScratch &scratch) {
    // A negative order has no power 0, so even the first store below would have no element to land
    // in.
    if (layout.order < 0) return;
    scratch.x_powers[0] = scratch.y_powers[0] = scratch.z_powers[0] = 1.0;
    for (int32_t j = 1; j <= layout.order; ++j) {
        scratch.x_powers[j] = scratch.x_powers[j - 1] * r[0];
        scratch.y_powers[j] = scratch.y_powers[j - 1] * r[1];
        scratch.z_powers[j] = scratch.z_powers[j - 1] * r[2];
    }
    // Layout positions count from 1 and the tables from 0, hence the -1 on each position. Order n
    // fills positions first to last as one run, so one scale serves the whole run.
    for (int32_t n = 0; n <= layout.order; ++n) {
        const int32_t first = layout.first_position[n], last = layout.last_position[n];
        kernels::monomial_products(scratch.x_powers, scratch.y_powers, scratch.z_powers, n,
                                   scratch.monomials + (first - 1), last - first + 1);
        // The upward sign is carried by the divisor: order 2 divides by 2, order 3 by -6.
        // Downward, order 3 divides by +6.
        const double scale =
            shift == Shift::upward && n % 2 != 0 ? -layout.factorial(n) : layout.factorial(n);
        for (int32_t p = first; p <= last; ++p)
            scratch.weights[p - 1] = scratch.monomials[p - 1] / scale;
    }
}

namespace {

// Needs 0 <= b <= a, since a - b indexes the factorials; the entries below are computed only after
// below() has held for each component.
double binomial(const LayoutView &layout, int32_t a, int32_t b) {
    return layout.factorial(a) / (layout.factorial(b) * layout.factorial(a - b));
}

// This is a partial order: of (1,0,0) and (0,1,0) neither lies below the other, so both their
// entries are 0.
bool below(const std::array<int32_t, 3> &b, const std::array<int32_t, 3> &a) {
    return b[0] <= a[0] && b[1] <= a[1] && b[2] <= a[2];
}

// Upward entry for alpha >= beta: the child's moment beta re-expanded into
// the parent's alpha.
double upward_entry(const LayoutView &layout, const std::array<int32_t, 3> &a,
                    const std::array<int32_t, 3> &b, const double *up_weights) {
    const int32_t g = layout.position(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
    // For a = (2,1,0) and b = (1,0,0) the component binomials are 1, 2 and 1 and the total-order
    // one is 3, giving 2/3. The weight at (1,1,0) is xy/2, so the entry is xy/3.
    return ((binomial(layout, a[2], b[2]) *
             (binomial(layout, a[0], b[0]) * binomial(layout, a[1], b[1]))) /
            binomial(layout, a[0] + a[1] + a[2], b[0] + b[1] + b[2])) *
           up_weights[g - 1];
}

// Downward entry for beta <= alpha: R^gamma / gamma!, gamma = alpha - beta.
double downward_entry(const LayoutView &layout, const std::array<int32_t, 3> &a,
                      const std::array<int32_t, 3> &b, const double *down_weights) {
    const std::array<int32_t, 3> c = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    const int32_t g = layout.position(c[0], c[1], c[2]);
    // The multinomial cancels the n! inside the weight: for c = (2,1,0) it is 6/2 = 3, the weight
    // is x^2 y / 6, and the entry is x^2 y / 2.
    return (layout.factorial(c[0] + c[1] + c[2]) /
            ((layout.factorial(c[1]) * layout.factorial(c[0])) * layout.factorial(c[2]))) *
           down_weights[g - 1];
}

const char *field_of(Shift shift) {
    return shift == Shift::upward ? boundary::ace_field::upward_shifts
                                  : boundary::ace_field::downward_shifts;
}

}  // namespace

bool fill_shift_matrix(const LayoutView &layout, Shift shift, const double *weights,
                       complexf *matrix) {
    bool non_finite = false;
    for (int32_t m = 1; m <= layout.terms; ++m) {
        const auto second = layout.exponents(m);
        for (int32_t i = 1; i <= layout.terms; ++i) {
            const auto first = layout.exponents(i);
            // Upward, the row is the larger index; downward, the column is, so the arguments swap.
            // Pairs that fail the test still store 0, and a non-finite value does not end the
            // loop, so the whole matrix is written in either case.
            double value = 0.0;
            if (shift == Shift::upward && below(second, first))
                value = upward_entry(layout, first, second, weights);
            else if (shift == Shift::downward && below(first, second))
                value = downward_entry(layout, second, first, weights);
            non_finite |= kernels::stores_non_finite(value);
            *matrix++ = complexf(kernels::to_single(value), 0.0f);
        }
    }
    return non_finite;
}

ShiftFill::ShiftFill(const LayoutView &layout, Shift shift, const boundary::GeometryView &geometry,
                     int32_t first_level, int32_t last_level, ArrayDescriptor1 &shifts,
                     const std::optional<ShiftScratch> &call_tables, int workers)
    : layout_(layout),
      shift_(shift),
      geometry_(geometry),
      first_(first_level),
      last_parent_(int64_t{last_level} - 1),
      blocks_(shifts),
      // Powers 0..P of the three components, then the monomials and weights.
      scratch_(workers, call_tables,
               3 * (static_cast<std::size_t>(layout.order) + 1) +
                   2 * static_cast<std::size_t>(layout.terms > 0 ? layout.terms : 0),
               [order_size = static_cast<std::size_t>(layout.order) + 1,
                terms = static_cast<std::size_t>(layout.terms > 0 ? layout.terms : 0)](double *p) {
                   // One allocation is cut into five tables. For P = 2, with 10 monomials, the
                   // powers start at 0, 3 and 6, the monomials at 9 and the weights at 19, 29
                   // doubles in all.
                   return ShiftScratch{p, p + order_size, p + 2 * order_size, p + 3 * order_size,
                                       p + 3 * order_size + terms};
               }) {
    // Levels 2 to 5 have parents 2 to 4, hence 24 items. With a single level, no terms or an
    // unready layout the count stays 0, and both add_to and found have nothing to do.
    if (blocks_.served() && layout.terms > 0 && last_parent_ >= first_ && layout.ready)
        items_ = 8 * (last_parent_ - first_ + 1);
    // Whole bytes, not packed bits, let workers set neighbouring flags at the same time without
    // touching each other's.
    non_finite_.assign(static_cast<std::size_t>(items_), 0);
}

// Items in fill order: finest parent level first, octants 0..7.
void ShiftFill::add_to(parallel::JobPlan &plan) {
    plan.add(items_, [this](int64_t item, int worker) {
        // With last_parent_ = 4, item 10 is level 3, octant 2; found() inverts item numbers the
        // same way, so the two must change together.
        const int64_t l = last_parent_ - item / 8;
        const int octant = static_cast<int>(item % 8);
        const BlockMatrices op(blocks_(l).op);
        // A level without a block is skipped and its flags stay 0, so found() does not report it.
        if (!op.served()) return;
        const ShiftScratch own = scratch_.of(worker);
        const double h = geometry_.child_edge(static_cast<int32_t>(l));
        build_shift_weights(layout_, shift_, kernels::child_offset(octant, h), own);
        non_finite_[static_cast<std::size_t>(item)] =
            fill_shift_matrix(layout_, shift_, own.weights, &op(1, 1, octant));
    });
}

// Scanning by item number, not by time of completion, makes the reported block the same for any
// number of threads.
Finding ShiftFill::found() const {
    for (int64_t item = 0; item < items_; ++item) {
        if (!non_finite_[static_cast<std::size_t>(item)]) continue;
        const int64_t l = last_parent_ - item / 8;
        return Finding::stored_value(boundary::message(
            field_of(shift_), "(", l, ")%op(:, :, ", item % 8,
            ") is not finite in single precision (child edge ",
            boundary::significant(geometry_.child_edge(static_cast<int32_t>(l)), 6),
            "); express lengths in units in which the finest box edge is near 1"));
    }
    return {};
}

}  // namespace aceops::ace
