// Per child octant and direction, the plane wave's Taylor terms about the
// child's centre times the phase of the child's offset: ace_to_wave with
// e^{+jks} (direction fastest), wave_to_ace with e^{-jks} (position fastest).
#ifndef ACEOPS_FMM_OCTANT_TABLES_H
#define ACEOPS_FMM_OCTANT_TABLES_H

#include "aceops/aceops.h"
#include "boundary/finding.h"
#include "fmm/sizes.h"
#include "fmm/work_tables.h"
#include "parallel/worker_team.h"

namespace aceops::fmm {

// Allocates ace_to_wave and wave_to_ace, direction and position extents of
// the call.
void allocate_octant_tables(const HybridSizes &sizes, FmmOperators &ops);

// Fills them on the team from the stored single-precision radial vectors
// unit_r, so that the tables agree with the directions the host reads; h is
// the child edge of the FMM level. Each table is written once, in place: a
// worker fills whole octants of both. Says the first octant that stores a
// value that is not finite, or work tables the run time did not hand out.
[[nodiscard]] boundary::Finding fill_octant_tables(double k, double h, const HybridSizes &sizes,
                                                   const WorkTables &work, FmmOperators &ops,
                                                   parallel::WorkerTeam &team);

}  // namespace aceops::fmm

#endif
