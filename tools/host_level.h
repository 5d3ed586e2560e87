// The records of a hybrid level of a uniform octree as a host fills them: the
// level record (Gauss-Legendre polar nodes, uniform azimuths, the direction
// count of the level, the flags of its plane-wave stores) and the settings.
#ifndef ACEOPS_TOOLS_HOST_LEVEL_H
#define ACEOPS_TOOLS_HOST_LEVEL_H

#include <cstdint>
#include <vector>

#include "aceops/aceops.h"
#include "uniform_octree.h"

namespace aceops::tool {

struct HostLevel {
    LevelTable table;
    FmmSettings settings;
    std::vector<double> theta, phi;
    std::vector<int32_t> direction_count, flags_on, flags_off;
};

// Level `fmm_level` of `tree` with theta_count x phi_count directions, for
// the order and term count given. With `flag_stores`, every box of the level
// is flagged for waves_1 and waves_2; otherwise no box for any.
void build_host_level(HostLevel &level, const UniformOctree &tree, int fmm_level, int theta_count,
                      int phi_count, int order, int term_count, bool flag_stores);

}  // namespace aceops::tool

#endif
