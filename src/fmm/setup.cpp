#include "fmm/setup.h"

#include "fmm/box_waves.h"
#include "fmm/frames.h"
#include "fmm/octant_tables.h"
#include "fmm/sizes.h"
#include "kernels/geometry.h"

namespace aceops::fmm {

void set_up(const double &k, const TreeGeometry &geometry, const BoxRanges &tree,
            const LevelTable &level, const FmmSettings &settings, FmmOperators &ops) {
    const HybridSizes sizes = hybrid_sizes(tree, level, settings);
    build_frames(level, sizes, ops);

    OctantScratch scratch;
    scratch.allocate(sizes);
    const double h = kernels::child_edge(geometry.box_edge, geometry.finest_level, sizes.level);
    build_octant_tables(k, h, sizes, scratch, ops);

    build_box_waves(level, sizes, ops);
    scratch.release();
}

}  // namespace aceops::fmm
