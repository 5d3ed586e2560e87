/*
 * Builds the tables of one level in dependent phases: the sizes come first and bound the phases
 * after them, then the frames, the work vectors, the two octant tables and the box waves. The
 * octant fill reads `ops.unit_r` and the order-block positions in `w`, so it has to follow both.
 * `finding` passes through the frame and octant phases.
 */
#include "fmm/setup.h"

#include "fmm/box_waves.h"
#include "fmm/frames.h"
#include "fmm/octant_tables.h"
#include "fmm/sizes.h"
#include "fmm/work_tables.h"
#include "kernels/layout.h"
#include "parallel/worker_team.h"

namespace aceops::fmm {

void set_up(double k, const boundary::GeometryView &geometry, const boundary::TreeView &tree,
            const boundary::LevelView &level, const FmmSettings &settings, FmmOperators &ops,
            int threads, boundary::Finding &finding) {
    const HybridSizes sizes = hybrid_sizes(tree, level, settings);
    build_frames(level, sizes, ops, finding);

    WorkTables w;  // released in its fixed order on every return
    w.allocate(sizes);
    if (w.first_position.served() && w.last_position.served())
        kernels::fill_order_blocks(sizes.computed_order, w.first_position.data(),
                                   w.last_position.data());

    allocate_octant_tables(sizes, ops);
    // The byte counts come from the table descriptors, so both tables must be allocated before the
    // team is sized.
    parallel::WorkerTeam team(parallel::useful_threads(
        threads, boundary::byte_size(ops.ace_to_wave) + boundary::byte_size(ops.wave_to_ace)));
    fill_octant_tables(k, geometry.child_edge(sizes.level), sizes, ops.unit_r, w, ops, team,
                       finding);

    build_box_waves(level, sizes, ops);
}

}  // namespace aceops::fmm
