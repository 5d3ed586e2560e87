#include "fmm/setup.h"

#include "fmm/box_waves.h"
#include "fmm/frames.h"
#include "fmm/octant_tables.h"
#include "fmm/sizes.h"
#include "parallel/worker_team.h"

namespace aceops::fmm {

namespace {

// One thread per 2 MiB of the two octant tables, at most what the host allows.
int team_size(int threads, const HybridSizes &s) {
    const uint64_t directions = s.last_direction + 2 > 0 ? s.last_direction + 2 : 0;
    const uint64_t bytes = 2 * 8 * 8 * directions * static_cast<uint64_t>(s.terms);
    const uint64_t useful = 1 + bytes / (uint64_t{2} << 20);
    return static_cast<int>(useful < static_cast<uint64_t>(threads) ? useful : threads);
}

}  // namespace

void set_up(double k, const boundary::GeometryView &geometry, const boundary::TreeView &tree,
            const boundary::LevelView &level, const FmmSettings &settings, FmmOperators &ops,
            int threads, boundary::Finding &finding) {
    const HybridSizes sizes = hybrid_sizes(tree, level, settings);
    build_frames(level, sizes, ops, finding);

    OctantScratch scratch;
    scratch.allocate(sizes);
    const double h = geometry.child_edge(sizes.level);
    parallel::WorkerTeam team(team_size(threads, sizes));
    build_octant_tables(k, h, sizes, ops.unit_r, scratch, ops, team, finding);

    build_box_waves(level, sizes, ops);
    // The scratch is released as it goes out of scope, before the call returns.
}

}  // namespace aceops::fmm
