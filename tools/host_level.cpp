/*
 * Builds the records that describe one hybrid level of an octree. The arrays are sized and filled
 * first and describe is handed their data pointers after that, because resizing a vector can move
 * its data; the vectors of h must not be resized afterwards.
 */
#include "host_level.h"

#include <cmath>
#include <cstring>

#include "multilevel_method.h"

namespace aceops::tool {

void build_host_level(HostLevel &h, const UniformOctree &tree, int fmm_level, int theta_count,
                      int phi_count, int order, int term_count, bool flag_stores) {
    std::memset(&h.table, 0, sizeof h.table);
    std::memset(&h.settings, 0, sizeof h.settings);
    const int nt = theta_count, np = phi_count;
    h.theta.assign(static_cast<std::size_t>(nt), 0);
    method_gauss_legendre(nt, h.theta.data(), nullptr);
    // Leaves out 2 pi, the same direction as 0: np = 4 gives 0, pi/2, pi and 3 pi/2. The angles
    // are appended, so h must arrive with phi empty.
    for (int j = 0; j < np; ++j) h.phi.push_back(2.0 * M_PI * j / np);
    const int levels = tree.finest_level() + 1;
    // One entry per level from 0, zero except at fmm_level: 8 x 16 nodes put 128 there.
    h.direction_count.assign(static_cast<std::size_t>(levels), 0);
    h.direction_count[static_cast<std::size_t>(fmm_level)] = nt * np;
    h.flags_on.assign(tree.box_count(), 0);
    h.flags_off.assign(tree.box_count(), 0);
    // Box numbers start at 1, the flag array at 0.
    for (int b = tree.first_box(fmm_level); b <= tree.last_box(fmm_level); ++b)
        h.flags_on[static_cast<std::size_t>(b - 1)] = 1;
    h.table.fmm_level = fmm_level;
    h.table.enabled = 1;
    h.table.theta_count = nt;
    h.table.phi_count = np;
    describe(h.table.theta, h.theta.data(), nt, 8, 1);
    describe(h.table.phi, h.phi.data(), np, 8, 1);
    describe(h.table.direction_count, h.direction_count.data(), levels, 4, 0);
    const auto boxes = static_cast<int64_t>(tree.box_count());
    int32_t *flagged = flag_stores ? h.flags_on.data() : h.flags_off.data();
    describe(h.table.wave_flag_1, flagged, boxes, 4, 1);
    describe(h.table.wave_flag_2, flagged, boxes, 4, 1);
    describe(h.table.wave_flag_3, h.flags_off.data(), boxes, 4, 1);
    describe(h.table.wave_flag_4, h.flags_off.data(), boxes, 4, 1);
    h.settings.enabled = 1;
    h.settings.order = order;
    h.settings.term_count = term_count;
}

}  // namespace aceops::tool
