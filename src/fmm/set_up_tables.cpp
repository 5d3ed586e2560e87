// FMM_ACE_ALGORITHM_1: the phases of one hybrid set-up call, in their fixed
// order, and every run-time call they make outside the per-box stores, as
// docs/protocol.md lists them; the fills themselves make none.
#include "fmm/set_up_tables.h"

#include <initializer_list>

#include "fmm/box_waves.h"
#include "fmm/fmm_work_tables.h"
#include "fmm/frames.h"
#include "fmm/octant_tables.h"
#include "fmm/sizes.h"
#include "kernels/layout.h"
#include "parallel/worker_team.h"

namespace aceops::fmm {

namespace {

// Three frame tables, one vector per direction.
void allocate_frames(std::initializer_list<ArrayDescriptor2 *> tables, const HybridSizes &sizes) {
    for (ArrayDescriptor2 *table : tables)
        FrameTable(*table).allocate({{-1, sizes.last_direction}, {1, 3}});
}

// ace_to_wave, then wave_to_ace; returns their bytes, what the threads fill.
uint64_t allocate_octant_tables(const HybridSizes &sizes, FmmOperators &ops) {
    uint64_t bytes = OctantTable(ops.ace_to_wave)
                         .allocate({{-1, sizes.last_direction}, {1, sizes.terms}, {0, 7}});
    bytes += OctantTable(ops.wave_to_ace)
                 .allocate({{1, sizes.terms}, {-1, sizes.last_direction}, {0, 7}});
    return bytes;
}

}  // namespace

boundary::Finding set_up_tables(double k, const boundary::GeometryView &geometry,
                                const boundary::TreeView &tree, const boundary::LevelView &level,
                                const FmmSettings &settings, FmmOperators &ops, int threads) {
    const HybridSizes sizes = hybrid_sizes(tree, level, settings);
    allocate_frames({&ops.unit_r, &ops.unit_theta, &ops.unit_phi}, sizes);
    boundary::Finding found = fill_frame_rows(level, sizes, ops);
    allocate_frames({&ops.unit_x, &ops.unit_y, &ops.unit_z}, sizes);
    found.keep(fill_frame_columns(level, sizes, ops));

    FmmWorkTables work;  // released in its fixed order on every return
    work.allocate(sizes);
    if (work.first_position.served() && work.last_position.served())
        kernels::fill_order_blocks(sizes.computed_order, work.first_position.data(),
                                   work.last_position.data());

    const uint64_t table_bytes = allocate_octant_tables(sizes, ops);
    parallel::WorkerTeam team(parallel::useful_threads(threads, table_bytes));
    found.keep(fill_octant_tables(k, geometry.child_edge(sizes.level), sizes, work, ops, team));

    build_box_waves(level, sizes, ops);
    return found;
}

}  // namespace aceops::fmm
