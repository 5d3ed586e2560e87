// Per child octant and direction, the plane wave's Taylor terms about the
// child's centre times the phase of the child's offset: ace_to_wave with
// e^{+jks} (direction fastest), wave_to_ace with e^{-jks} (position fastest).
#ifndef ACEOPS_FMM_OCTANT_TABLES_H
#define ACEOPS_FMM_OCTANT_TABLES_H

#include <complex>

#include "aceops/aceops.h"
#include "boundary/finding.h"
#include "boundary/local_array.h"
#include "fmm/sizes.h"
#include "parallel/worker_team.h"

namespace aceops::fmm {

// The work tables of one set-up call, allocated once; worker 0 computes in
// them, the other workers in tables of their own of the same shape.
struct OctantScratch {
    boundary::LocalArray<int32_t, 1> first_position;  // (0:computed_order)
    boundary::LocalArray<int32_t, 1> last_position;   // (0:computed_order)
    boundary::LocalArray<double, 1> x_powers;         // (0:computed_order)
    boundary::LocalArray<double, 1> y_powers;
    boundary::LocalArray<double, 1> z_powers;
    boundary::LocalArray<std::complex<double>, 1> outgoing;  // (1:computed_terms), e^{+jks}
    boundary::LocalArray<std::complex<double>, 1> incoming;  // (1:computed_terms), e^{-jks}

    OctantScratch() = default;
    OctantScratch(const OctantScratch &) = delete;
    OctantScratch &operator=(const OctantScratch &) = delete;
    ~OctantScratch() { release(); }

    // Allocates every table and fills the order blocks.
    void allocate(const HybridSizes &sizes);
    // Each table only if allocated, in the order of allocation.
    void release() {
        boundary::release_local_arrays(first_position, last_position, x_powers, y_powers, z_powers,
                                       outgoing, incoming);
    }
};

// Allocates ace_to_wave and wave_to_ace and fills them on the team from the
// stored single-precision radial vectors unit_r, so that the tables agree
// with the directions the host reads; h is the child edge of the FMM level.
void build_octant_tables(double k, double h, const HybridSizes &sizes,
                         const ArrayDescriptor2 &unit_r, OctantScratch &scratch, FmmOperators &ops,
                         parallel::WorkerTeam &team, boundary::Finding &finding);

}  // namespace aceops::fmm

#endif
