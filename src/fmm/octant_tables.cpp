#include "fmm/octant_tables.h"

#include <array>

#include "boundary/allocation.h"
#include "fmm/wave_monomial_products.h"
#include "kernels/geometry.h"
#include "kernels/layout.h"
#include "kernels/trigonometry.h"

namespace aceops::fmm {

using boundary::ArrayKind;

void OctantScratch::allocate(const HybridSizes &s) {
    const int32_t order = s.computed_order;
    first_position.allocate({{0, order}});
    last_position.allocate({{0, order}});
    kernels::fill_order_blocks(order, first_position.data(), last_position.data());
    x_powers.allocate({{0, order}});
    y_powers.allocate({{0, order}});
    z_powers.allocate({{0, order}});
    outgoing.allocate({{1, s.computed_terms}});
    incoming.allocate({{1, s.computed_terms}});
}

namespace {

// Taylor terms of orders 0..computed_order with the given phase.
void fill_terms(const OctantScratch &w, int32_t order, std::complex<double> phase,
                const boundary::LocalArray<std::complex<double>, 1> &terms) {
    for (int32_t n = 0; n <= order; ++n) {
        const int32_t first = w.first_position(n);
        wave_monomial_products(w.x_powers.data(), w.y_powers.data(), w.z_powers.data(), n,
                               &terms(first), w.last_position(n) - first + 1, phase);
    }
}

// Positions past the computed orders (term_count above T(P)) hold zero.
std::complex<float> stored(const boundary::LocalArray<std::complex<double>, 1> &terms,
                           int64_t computed, int64_t m) {
    if (m > computed) return {0.0f, 0.0f};
    const std::complex<double> v = terms(m);
    return {static_cast<float>(v.real()), static_cast<float>(v.imag())};
}

}  // namespace

void build_octant_tables(double k, double h, const HybridSizes &s, OctantScratch &w,
                         FmmOperators &ops) {
    const int64_t last_d = s.last_direction;
    const int64_t terms = s.terms;
    boundary::allocate(ArrayKind::record_component, ops.ace_to_wave, 8,
                       {{-1, last_d}, {1, terms}, {0, 7}});
    boundary::allocate(ArrayKind::record_component, ops.wave_to_ace, 8,
                       {{1, terms}, {-1, last_d}, {0, 7}});

    const int32_t order = s.computed_order;
    for (int octant = 0; octant < 8; ++octant) {
        const std::array<double, 3> r = kernels::child_offset(octant, h);
        for (int64_t d = -1; d <= last_d; ++d) {
            // The stored single-precision direction, so the tables match what
            // the host reads from unit_r.
            const double kx = boundary::element<float>(ops.unit_r, d, 1);
            const double ky = boundary::element<float>(ops.unit_r, d, 2);
            const double kz = boundary::element<float>(ops.unit_r, d, 3);
            if (order >= 0) {
                w.x_powers(0) = w.y_powers(0) = w.z_powers(0) = 1.0;
                for (int32_t n = 1; n <= order; ++n) {
                    w.x_powers(n) = w.x_powers(n - 1) * (k * kx);
                    w.y_powers(n) = w.y_powers(n - 1) * (k * ky);
                    w.z_powers(n) = w.z_powers(n - 1) * (k * kz);
                }
            }
            const double s_dot = (kx * r[0] + ky * r[1]) + kz * r[2];
            const std::complex<double> out_phase = kernels::unit_phase(k * s_dot);
            fill_terms(w, order, out_phase, w.outgoing);
            for (int64_t m = 1; m <= terms; ++m)
                boundary::element<std::complex<float>>(ops.ace_to_wave, d, m, octant) =
                    stored(w.outgoing, s.computed_terms, m);

            const std::complex<double> in_phase = kernels::unit_phase(-(k * s_dot));
            fill_terms(w, order, in_phase, w.incoming);
            for (int64_t m = 1; m <= terms; ++m)
                boundary::element<std::complex<float>>(ops.wave_to_ace, m, d, octant) =
                    stored(w.incoming, s.computed_terms, m);
        }
    }
}

}  // namespace aceops::fmm
