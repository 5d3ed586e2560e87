// Per child octant and direction, the plane wave's Taylor terms about the
// child's centre times the phase of the child's offset: ace_to_wave with
// e^{+jks} (direction fastest), wave_to_ace with e^{-jks} (position fastest).
#ifndef ACEOPS_FMM_OCTANT_TABLES_H
#define ACEOPS_FMM_OCTANT_TABLES_H

#include <complex>

#include "aceops/aceops.h"
#include "boundary/finding.h"
#include "boundary/record_component.h"
#include "fmm/fmm_work_tables.h"
#include "fmm/sizes.h"
#include "parallel/worker_team.h"

namespace aceops::fmm {

// ace_to_wave (-1:count + 2, 1:terms, 0:7) and wave_to_ace (1:terms,
// -1:count + 2, 0:7).
using OctantTable = boundary::RecordComponent<std::complex<float>, 3>;

// Fills both, which the driver allocated, on the team (no run-time call)
// from the stored single-precision radial vectors unit_r, so that the
// tables agree with the directions the host reads; h is the child edge of
// the FMM level. Each table is written once, in place: a
// worker fills whole octants of both. Says the first octant that stores a
// value that is not finite, or work tables the run time did not hand out.
[[nodiscard]] boundary::Finding fill_octant_tables(double k, double h, const HybridSizes &sizes,
                                                   const FmmWorkTables &work, FmmOperators &ops,
                                                   parallel::WorkerTeam &team);

}  // namespace aceops::fmm

#endif
