#include "ace/shifts.h"

#include "boundary/allocation.h"
#include "kernels/geometry.h"
#include "kernels/monomial_products.h"

namespace aceops::ace {

using boundary::ArrayKind;
using complexf = std::complex<float>;

void build_shift_weights(const Tables &t, Shift shift, const std::array<double, 3> &r,
                         const ShiftWork &work) {
    if (t.order < 0) return;
    work.x_powers[0] = work.y_powers[0] = work.z_powers[0] = 1.0;
    for (int32_t j = 1; j <= t.order; ++j) {
        work.x_powers[j] = work.x_powers[j - 1] * r[0];
        work.y_powers[j] = work.y_powers[j - 1] * r[1];
        work.z_powers[j] = work.z_powers[j - 1] * r[2];
    }
    for (int32_t n = 0; n <= t.order; ++n) {
        const int32_t first = t.first_position[n], last = t.last_position[n];
        kernels::monomial_products(work.x_powers, work.y_powers, work.z_powers, n,
                                   work.monomials + (first - 1), last - first + 1);
        const double scale =
            shift == Shift::upward && n % 2 != 0 ? -t.factorial(n) : t.factorial(n);
        for (int32_t p = first; p <= last; ++p) work.weights[p - 1] = work.monomials[p - 1] / scale;
    }
}

namespace {

double binomial(const Tables &t, int32_t a, int32_t b) {
    return t.factorial(a) / (t.factorial(b) * t.factorial(a - b));
}

complexf &entry(complexf *matrix, int32_t terms, int32_t i, int32_t m) {
    return matrix[static_cast<std::size_t>(i - 1) +
                  static_cast<std::size_t>(terms) * static_cast<std::size_t>(m - 1)];
}

}  // namespace

void fill_upward_octant(const Tables &t, const double *up_weights, complexf *matrix) {
    for (int32_t i = 1; i <= t.terms; ++i) {
        const auto a = t.exponents(i);
        const int32_t order_a = a[0] + a[1] + a[2];
        for (int32_t bx = 0; bx <= a[0]; ++bx)
            for (int32_t by = 0; by <= a[1]; ++by)
                for (int32_t bz = 0; bz <= a[2]; ++bz) {
                    const int32_t m = t.position(bx, by, bz);
                    const int32_t g = t.position(a[0] - bx, a[1] - by, a[2] - bz);
                    const double value =
                        ((binomial(t, a[2], bz) * (binomial(t, a[0], bx) * binomial(t, a[1], by))) /
                         binomial(t, order_a, bx + by + bz)) *
                        up_weights[g - 1];
                    entry(matrix, t.terms, i, m) = complexf(to_single(value), 0.0f);
                }
    }
}

void fill_downward_octant(const Tables &t, const double *down_weights, complexf *matrix) {
    for (int32_t i = 1; i <= t.terms; ++i) {
        const auto b = t.exponents(i);
        const int32_t room = t.order - (b[0] + b[1] + b[2]);
        for (int32_t g = 1; g <= t.terms; ++g) {
            const auto c = t.exponents(g);
            const int32_t order_c = c[0] + c[1] + c[2];
            if (order_c > room) break;  // positions ascend by order
            const int32_t m = t.position(b[0] + c[0], b[1] + c[1], b[2] + c[2]);
            const double value = (t.factorial(order_c) /
                                  ((t.factorial(c[1]) * t.factorial(c[0])) * t.factorial(c[2]))) *
                                 down_weights[g - 1];
            entry(matrix, t.terms, i, m) = complexf(to_single(value), 0.0f);
        }
    }
}

void build_shifts(const Tables &t, Shift shift, const TreeGeometry &geometry, int32_t first_level,
                  int32_t last_level, ArrayDescriptor1 &shifts, const ShiftWork &work) {
    const int64_t first = first_level, last_parent = int64_t{last_level} - 1;
    boundary::allocate(ArrayKind::record_component, shifts, sizeof(OperatorBlock),
                       {{first, last_parent}});
    if (!writable(shifts)) return;
    for (int64_t l = last_parent; l >= first; --l) {
        ArrayDescriptor3 &op = boundary::element<OperatorBlock>(shifts, l).op;
        boundary::allocate(ArrayKind::record_component, op, sizeof(complexf),
                           {{1, t.terms}, {1, t.terms}, {0, 7}});
        if (writable(op)) boundary::zero_fill(op);
    }
    if (t.terms <= 0) return;
    for (int64_t l = last_parent; l >= first; --l) {
        const ArrayDescriptor3 &op = boundary::element<OperatorBlock>(shifts, l).op;
        if (!writable(op)) continue;
        const double h =
            kernels::child_edge(geometry.box_edge, geometry.finest_level, static_cast<int32_t>(l));
        for (int octant = 0; octant < 8; ++octant) {
            build_shift_weights(t, shift, kernels::child_offset(octant, h), work);
            complexf *matrix = &boundary::element<complexf>(op, 1, 1, octant);
            if (shift == Shift::upward)
                fill_upward_octant(t, work.weights, matrix);
            else
                fill_downward_octant(t, work.weights, matrix);
        }
    }
}

}  // namespace aceops::ace
