#include "ace/shifts.h"

#include <vector>

#include "boundary/message.h"
#include "boundary/record_component.h"
#include "kernels/geometry.h"
#include "kernels/monomial_products.h"
#include "kernels/single_precision.h"
#include "parallel/worker_scratch.h"

namespace aceops::ace {

using boundary::Finding;
using complexf = std::complex<float>;

void build_shift_weights(const LayoutView &t, Shift shift, const std::array<double, 3> &r,
                         const ShiftScratch &s) {
    if (t.order < 0) return;
    s.x_powers[0] = s.y_powers[0] = s.z_powers[0] = 1.0;
    for (int32_t j = 1; j <= t.order; ++j) {
        s.x_powers[j] = s.x_powers[j - 1] * r[0];
        s.y_powers[j] = s.y_powers[j - 1] * r[1];
        s.z_powers[j] = s.z_powers[j - 1] * r[2];
    }
    for (int32_t n = 0; n <= t.order; ++n) {
        const int32_t first = t.first_position[n], last = t.last_position[n];
        kernels::monomial_products(s.x_powers, s.y_powers, s.z_powers, n, s.monomials + (first - 1),
                                   last - first + 1);
        const double scale =
            shift == Shift::upward && n % 2 != 0 ? -t.factorial(n) : t.factorial(n);
        for (int32_t p = first; p <= last; ++p) s.weights[p - 1] = s.monomials[p - 1] / scale;
    }
}

namespace {

double binomial(const LayoutView &t, int32_t a, int32_t b) {
    return t.factorial(a) / (t.factorial(b) * t.factorial(a - b));
}

bool below(const std::array<int32_t, 3> &b, const std::array<int32_t, 3> &a) {
    return b[0] <= a[0] && b[1] <= a[1] && b[2] <= a[2];
}

// Upward entry for alpha >= beta: the child's moment beta re-expanded into
// the parent's alpha.
double upward_entry(const LayoutView &t, const std::array<int32_t, 3> &a,
                    const std::array<int32_t, 3> &b, const double *up_weights) {
    const int32_t g = t.position(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
    return ((binomial(t, a[2], b[2]) * (binomial(t, a[0], b[0]) * binomial(t, a[1], b[1]))) /
            binomial(t, a[0] + a[1] + a[2], b[0] + b[1] + b[2])) *
           up_weights[g - 1];
}

// Downward entry for beta <= alpha: R^gamma / gamma!, gamma = alpha - beta.
double downward_entry(const LayoutView &t, const std::array<int32_t, 3> &a,
                      const std::array<int32_t, 3> &b, const double *down_weights) {
    const std::array<int32_t, 3> c = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    const int32_t g = t.position(c[0], c[1], c[2]);
    return (t.factorial(c[0] + c[1] + c[2]) /
            ((t.factorial(c[1]) * t.factorial(c[0])) * t.factorial(c[2]))) *
           down_weights[g - 1];
}

const char *name(Shift shift) {
    return shift == Shift::upward ? "upward_shifts" : "downward_shifts";
}

}  // namespace

bool fill_octant(const LayoutView &t, Shift shift, const double *weights, complexf *matrix) {
    bool non_finite = false;
    for (int32_t m = 1; m <= t.terms; ++m) {
        const auto second = t.exponents(m);
        for (int32_t i = 1; i <= t.terms; ++i) {
            const auto first = t.exponents(i);
            double value = 0.0;
            if (shift == Shift::upward && below(second, first))
                value = upward_entry(t, first, second, weights);
            else if (shift == Shift::downward && below(first, second))
                value = downward_entry(t, second, first, weights);
            non_finite |= kernels::stores_non_finite(value);
            *matrix++ = complexf(kernels::to_single(value), 0.0f);
        }
    }
    return non_finite;
}

Finding build_shifts(const LayoutView &t, Shift shift, const boundary::GeometryView &geometry,
                     int32_t first_level, int32_t last_level, ArrayDescriptor1 &shifts,
                     const std::optional<ShiftScratch> &call_tables, parallel::WorkerTeam &team) {
    const int64_t first = first_level, last_parent = int64_t{last_level} - 1;
    boundary::RecordComponent<OperatorBlock, 1> blocks(shifts);
    using Block = boundary::RecordComponent<complexf, 3>;
    blocks.allocate({{first, last_parent}});
    if (!blocks.served()) return {};
    for (int64_t l = last_parent; l >= first; --l)
        Block(blocks(l).op).allocate({{1, t.terms}, {1, t.terms}, {0, 7}});
    if (t.terms <= 0 || last_parent < first || !t.ready) return {};

    // Powers 0..P of the three components, then the monomials and weights.
    const std::size_t order_size = static_cast<std::size_t>(t.order) + 1;
    const std::size_t terms = static_cast<std::size_t>(t.terms);
    parallel::WorkerScratch<ShiftScratch, double> scratch(
        team.size(), call_tables, 3 * order_size + 2 * terms, [=](double *p) {
            return ShiftScratch{p, p + order_size, p + 2 * order_size, p + 3 * order_size,
                                p + 3 * order_size + terms};
        });

    // Items in fill order: finest parent level first, octants 0..7.
    const int64_t items = 8 * (last_parent - first + 1);
    std::vector<uint8_t> non_finite(static_cast<std::size_t>(items), 0);
    team.for_each(items, [&](int64_t item, int worker) {
        const int64_t l = last_parent - item / 8;
        const int octant = static_cast<int>(item % 8);
        const Block op(blocks(l).op);
        if (!op.served()) return;
        const ShiftScratch s = scratch.of(worker);
        const double h = geometry.child_edge(static_cast<int32_t>(l));
        build_shift_weights(t, shift, kernels::child_offset(octant, h), s);
        non_finite[static_cast<std::size_t>(item)] =
            fill_octant(t, shift, s.weights, &op(1, 1, octant));
    });
    for (int64_t item = 0; item < items; ++item) {
        if (!non_finite[static_cast<std::size_t>(item)]) continue;
        const int64_t l = last_parent - item / 8;
        return Finding::stored_value(boundary::message(
            "AceOperators.", name(shift), "(", l, ")%op(:, :, ", item % 8,
            ") is not finite in single precision (child edge ",
            boundary::significant(geometry.child_edge(static_cast<int32_t>(l)), 6),
            "); express lengths in units in which the finest box edge is near 1"));
    }
    return {};
}

}  // namespace aceops::ace
