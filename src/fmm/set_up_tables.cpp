// FMM_ACE_ALGORITHM_1: the phases of one hybrid set-up call, in their fixed
// order. The run-time calls each phase makes are in docs/protocol.md.
#include "boundary/record_component.h"
#include "fmm/box_waves.h"
#include "fmm/fmm_work_tables.h"
#include "fmm/frames.h"
#include "fmm/octant_tables.h"
#include "fmm/sizes.h"
#include "fmm/tables.h"
#include "kernels/layout.h"
#include "parallel/worker_team.h"

namespace aceops::fmm {

boundary::Finding set_up_tables(double k, const boundary::GeometryView &geometry,
                                const boundary::TreeView &tree, const boundary::LevelView &level,
                                const FmmSettings &settings, FmmOperators &ops, int threads) {
    const HybridSizes sizes = hybrid_sizes(tree, level, settings);
    boundary::Finding found = build_frames(level, sizes, ops);

    FmmWorkTables work;  // released in its fixed order on every return
    work.allocate(sizes);
    if (work.first_position.served() && work.last_position.served())
        kernels::fill_order_blocks(sizes.computed_order, work.first_position.data(),
                                   work.last_position.data());

    allocate_octant_tables(sizes, ops);
    using Table = boundary::RecordComponent<std::complex<float>, 3>;
    parallel::WorkerTeam team(parallel::useful_threads(
        threads, Table(ops.ace_to_wave).bytes() + Table(ops.wave_to_ace).bytes()));
    found.keep(fill_octant_tables(k, geometry.child_edge(sizes.level), sizes, work, ops, team));

    build_box_waves(level, sizes, ops);
    return found;
}

}  // namespace aceops::fmm
