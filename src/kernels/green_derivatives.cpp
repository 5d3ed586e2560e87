// The derivatives come from a recurrence on Taylor coefficients that follows
// from the Helmholtz equation (Li, Johnston and Krasny, J. Comput. Phys. 228,
// 2009, written for exp(-kappa r)/r; here kappa = jk). With
// a_g = D^g phi / g!, phi = exp(-kappa r)/r, b_g the coefficients of
// exp(-kappa r), n = |g| and terms with a negative index left out:
//   n b_g      = -kappa sum_i (x_i a_{g-e_i} + a_{g-2e_i})
//   n r^2 a_g  = -(2n-1) sum_i x_i a_{g-e_i} - (n-1) sum_i a_{g-2e_i}
//                - kappa sum_i (x_i b_{g-e_i} + b_{g-2e_i})
// Unlike the closed form, whose alternating sums lose about a digit every
// two orders, its error does not grow with the order by itself. It does grow
// where kr is near the order: along R the coefficients first rise like
// (kr)^n / n! above those of 1/r and then fall back by cancellation (the
// partial sums of exp(jkr)), and the rounding made at the peak stays. At
// kr = 15 that costs three to four digits by order 30 (4e-12 of the block's
// largest entry in double), so the recurrence runs in extended precision,
// which keeps every block within a few 1e-15 of its largest entry to order 30.
#include "kernels/green_derivatives.h"

#include <cmath>
#include <limits>
#include <vector>

#include "kernels/layout.h"
#include "kernels/trigonometry.h"

namespace aceops::kernels {

namespace {

// x87 extended precision on x86-64 with GCC and MinGW; with a 53-bit long
// double (MSVC) the orders above 20 would lose the accuracy promised above.
using wide_real = long double;
static_assert(std::numeric_limits<wide_real>::digits >= 64,
              "the recurrence needs a long double with at least 64 mantissa bits");

// 4 pi as the host's code writes it.
constexpr double four_pi = 12.56637061435916;

// The complex recurrence is two real ones: with kappa = jk, -kappa z is
// (k Im z, -k Re z), so Re a and Im b only ever meet each other, and Im a
// meets Re b the same way with k of the other sign. Each half, with u for
// the part of a and v for the part of b:
//   v_g = (1/n) (-kappa' (xu + su))
//   u_g = (1/(n r^2)) ((-(2n-1) xu + -(n-1) su) + kappa' (xv + sv))
// kappa' = k for (Re a, Im b), -k for (Im a, Re b); xu = sum_i x_i u_{g-e_i}
// and su = sum_i u_{g-2e_i}, each summed from zero in the axis order x, y, z.
// That is the complex recurrence's arithmetic, operation for operation, in
// half the x87 registers, so the values stay on the x87 stack: a load or
// store of an 80-bit value is microcoded and costs more than the arithmetic.
struct Half {
    double x[3];
    double a_kappa, b_kappa;  // kappa' and -kappa', exact as doubles
};

// What every entry of order n shares; the integer weights are exact doubles,
// the sign of -(n-1) at n = 1 included.
struct OrderFactors {
    wide_real inv_n, inv_nr2;
    double x_weight, s_weight;  // -(2n-1), -(n-1)
    explicit OrderFactors(int32_t n, wide_real r2)
        : inv_n(wide_real(1) / n),
          inv_nr2(wide_real(1) / (n * r2)),
          x_weight(-static_cast<double>(2 * n - 1)),
          s_weight(-static_cast<double>(n - 1)) {}
};

// Rolling storage for the last three order blocks of u and of v.
class RollingBlocks {
public:
    explicit RollingBlocks(int32_t max_order) {
        const std::size_t block = static_cast<std::size_t>(block_size(max_order));
        if (max_order > ACEOPS_LARGEST_DERIVATIVE_ORDER) {
            heap_.resize(6 * block);
            data_ = heap_.data();
        } else {
            data_ = stack_;
        }
        stride_ = block;
    }
    wide_real *u(int32_t n) { return data_ + stride_ * static_cast<std::size_t>(n % 3); }
    wide_real *v(int32_t n) { return data_ + stride_ * static_cast<std::size_t>(3 + n % 3); }

private:
    wide_real stack_[6 * static_cast<std::size_t>(block_size(ACEOPS_LARGEST_DERIVATIVE_ORDER))];
    std::vector<wide_real> heap_;  // only beyond ACEOPS_LARGEST_DERIVATIVE_ORDER
    wide_real *data_;
    std::size_t stride_;
};

// The rows one entry's neighbours lie in, for row ax of block n: rows ax - 1
// and ax of block n - 1, rows ax - 2 and ax of block n - 2.
struct NeighbourRows {
    const wide_real *x1, *same1, *x2, *same2;
};

NeighbourRows neighbour_rows(const wide_real *block1, const wide_real *block2, int32_t n,
                             int32_t ax) {
    NeighbourRows rows{};
    rows.same1 = block1 + index_in_block(n - 1, ax, 0);
    if (ax >= 1) rows.x1 = block1 + index_in_block(n - 1, ax - 1, 0);
    if (n >= 2) rows.same2 = block2 + index_in_block(n - 2, ax, 0);
    if (ax >= 2) rows.x2 = block2 + index_in_block(n - 2, ax - 2, 0);
    return rows;
}

// Which neighbours entry (ax, ay, az) has: one and two steps down along each
// axis. Terms with a negative index are left out, not added as zeros: 0 + t
// and t differ in the sign of a zero and in the sum with an infinity.
struct Steps {
    bool x1, x2, y1, y2, z1, z2;
};

// ax! ay! az! / (4 pi), the factor from a_g to D^g G.
inline wide_real derivative_weight(const double *factorials, int32_t ax, int32_t ay, int32_t az) {
    return wide_real(factorials[ax]) * factorials[ay] * factorials[az] / wide_real(four_pi);
}

// One entry of one half: its u and v from the neighbours at ay.
[[gnu::always_inline]] inline void half_entry(const Half &half, const OrderFactors &order,
                                              const NeighbourRows &u_rows,
                                              const NeighbourRows &v_rows, int32_t ay, Steps steps,
                                              wide_real &u, wide_real &v) {
    wide_real xu = 0, xv = 0, su = 0, sv = 0;
    if (steps.x1) {
        xu += half.x[0] * u_rows.x1[ay];
        xv += half.x[0] * v_rows.x1[ay];
    }
    if (steps.y1) {
        xu += half.x[1] * u_rows.same1[ay - 1];
        xv += half.x[1] * v_rows.same1[ay - 1];
    }
    if (steps.z1) {
        xu += half.x[2] * u_rows.same1[ay];
        xv += half.x[2] * v_rows.same1[ay];
    }
    if (steps.x2) {
        su += u_rows.x2[ay];
        sv += v_rows.x2[ay];
    }
    if (steps.y2) {
        su += u_rows.same2[ay - 2];
        sv += v_rows.same2[ay - 2];
    }
    if (steps.z2) {
        su += u_rows.same2[ay];
        sv += v_rows.same2[ay];
    }
    v = order.inv_n * (half.b_kappa * (xu + su));
    u = order.inv_nr2 * ((order.x_weight * xu + order.s_weight * su) + half.a_kappa * (xv + sv));
}

// One row ax of block n in one half: where its neighbours and results lie.
// `keep` stores u and v for the orders above; `scale` writes the derivatives
// (the half's part of block n, stride 2).
template <bool keep, bool scale>
struct HalfRow {
    const Half &half;
    const OrderFactors &order;
    NeighbourRows u_rows, v_rows;
    wide_real *u_out, *v_out;  // at the row's first entry
    double *derivatives;       // at the row's first entry
    const double *factorials;
    int32_t ax, last;  // last: the row's largest ay

    [[gnu::always_inline]] void entry(int32_t ay, Steps steps) const {
        wide_real u, v;
        half_entry(half, order, u_rows, v_rows, ay, steps, u, v);
        if (keep) {
            u_out[ay] = u;
            v_out[ay] = v;
        }
        if (scale)
            derivatives[2 * ay] =
                static_cast<double>(derivative_weight(factorials, ax, ay, last - ay) * u);
    }
    void edge_entry(int32_t ay) const {
        entry(ay, {ax >= 1, ax >= 2, ay >= 1, ay >= 2, last - ay >= 1, last - ay >= 2});
    }
    // The entries at ay = 0, 1 and last - 1, last lack neighbours; those
    // between have them all.
    void run() const {
        int32_t ay = 0;
        for (; ay <= last && ay < 2; ++ay) edge_entry(ay);
        if (ax >= 2) {
            for (; ay <= last - 2; ++ay) entry(ay, {true, true, true, true, true, true});
        } else if (ax == 1) {
            for (; ay <= last - 2; ++ay) entry(ay, {true, false, true, true, true, true});
        } else {
            for (; ay <= last - 2; ++ay) entry(ay, {false, false, true, true, true, true});
        }
        for (; ay <= last; ++ay) edge_entry(ay);
    }
};

// One order block n >= 1 of one half, row by row.
template <bool keep, bool scale>
void half_block(const Half &half, int32_t n, wide_real r2, RollingBlocks &blocks,
                const double *factorials, double *derivatives) {
    const OrderFactors order(n, r2);
    const wide_real *u1 = blocks.u(n - 1), *v1 = blocks.v(n - 1);
    // Block n - 2 is read from n = 2 on; below that any valid block will do.
    const wide_real *u2 = n >= 2 ? blocks.u(n - 2) : u1, *v2 = n >= 2 ? blocks.v(n - 2) : v1;
    int32_t row_start = 0;
    for (int32_t ax = 0; ax <= n; ++ax) {
        const HalfRow<keep, scale> row{half,
                                       order,
                                       neighbour_rows(u1, u2, n, ax),
                                       neighbour_rows(v1, v2, n, ax),
                                       blocks.u(n) + row_start,
                                       blocks.v(n) + row_start,
                                       scale ? derivatives + 2 * row_start : nullptr,
                                       factorials,
                                       ax,
                                       n - ax};
        row.run();
        row_start += n - ax + 1;
    }
}

// Orders 0..max_order of one half from u and v at order 0; the derivatives of
// orders first_scaled..max_order go to `derivatives` (the half's part of the
// first of them, stride 2).
void run_half(const Half &half, wide_real r2, wide_real u0, wide_real v0, int32_t max_order,
              int32_t first_scaled, const double *factorials, double *derivatives,
              RollingBlocks &blocks) {
    blocks.u(0)[0] = u0;
    blocks.v(0)[0] = v0;
    if (first_scaled == 0)
        derivatives[0] = static_cast<double>(derivative_weight(factorials, 0, 0, 0) * u0);
    for (int32_t n = 1; n <= max_order; ++n) {
        if (n < first_scaled) {
            half_block<true, false>(half, n, r2, blocks, factorials, nullptr);
            continue;
        }
        double *block_derivatives =
            derivatives + 2 * (term_count(n - 1) - term_count(first_scaled - 1));
        if (n < max_order)
            half_block<true, true>(half, n, r2, blocks, factorials, block_derivatives);
        else
            half_block<false, true>(half, n, r2, blocks, factorials, block_derivatives);
    }
}

// The derivatives of orders first_scaled..max_order into `out`, packed from
// the first of them.
void derivative_blocks(double k, const double (&r)[3], int32_t max_order, int32_t first_scaled,
                       const double *factorials, std::complex<double> *out) {
    if (max_order < 0) return;
    const wide_real x[3] = {r[0], r[1], r[2]};
    const wide_real r2 = (x[0] * x[0] + x[1] * x[1]) + x[2] * x[2];
    const wide_real length = std::sqrt(r2);
    // kr split into two doubles keeps its extended-precision bits.
    const wide_real kr = wide_real(k) * length;
    const double kr_high = static_cast<double>(kr);
    double sine, cosine;
    sin_cos(kr_high, static_cast<double>(kr - kr_high), sine, cosine);
    const wide_real inverse_length = 1 / length;
    // a_0 = exp(-jkr) / r and b_0 = exp(-jkr); a complex array is an array of
    // (re, im) doubles.
    double *parts = reinterpret_cast<double *>(out);
    RollingBlocks blocks(max_order);
    run_half({{r[0], r[1], r[2]}, k, -k}, r2, inverse_length * wide_real(cosine), wide_real(-sine),
             max_order, first_scaled, factorials, parts, blocks);
    run_half({{r[0], r[1], r[2]}, -k, k}, r2, inverse_length * wide_real(-sine), wide_real(cosine),
             max_order, first_scaled, factorials, parts + 1, blocks);
}

}  // namespace

void green_derivatives_up_to(double k, const double (&r)[3], int32_t max_order,
                             const double *factorials, std::complex<double> *tensor) {
    derivative_blocks(k, r, max_order, 0, factorials, tensor);
}

void green_derivatives(double k, const double (&r)[3], int32_t n, std::complex<double> *out,
                       int32_t nout, const double *factorials) {
    for (int32_t i = block_size(n); i < nout; ++i) out[i] = 0.0;
    derivative_blocks(k, r, n, n, factorials, out);
}

}  // namespace aceops::kernels
