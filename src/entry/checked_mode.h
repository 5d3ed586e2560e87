// Checked mode (ACEOPS_CHECK=1): before a call does any work, every guarantee
// the host owes about its records is verified, reading the extents of the
// host's descriptors as well (a Fortran host fills them; outside checked mode
// they are never read). The first violation ends the process with one line
// on standard error and exit status 65. Each check takes the entry point's
// own arguments and runs after its enable test.
#ifndef ACEOPS_ENTRY_CHECKED_MODE_H
#define ACEOPS_ENTRY_CHECKED_MODE_H

#include <cstdint>

#include "aceops/aceops.h"

namespace aceops::entry {

// Largest expansion order: translations need derivatives up to order 2P, and
// the derivative kernel is verified up to order 30.
constexpr int32_t checked_largest_order = 15;

// Largest near width M. An offset level holds V = (4M+3)^3 - (2M+1)^3
// translations of T(P)^2 entries each: at M = 16 that is 264,826 translations,
// 212 MB per level already at P = 2. The method uses M = 1 or 2; a width
// beyond 16 is a mistake (a length passed for a box count), not a choice.
constexpr int32_t checked_widest_near_width = 16;

void check_ace_set_up(const double *k, const TreeGeometry *geometry, const BoxRanges *tree,
                      const AceOperators *ops, const char *method);
void check_ace_release(const BoxRanges *tree, const AceOperators *ops);
void check_fmm_set_up(const double *k, const TreeGeometry *geometry, const BoxRanges *tree,
                      const LevelTable *level, const FmmSettings *settings,
                      const FmmOperators *ops);
void check_fmm_release(const BoxRanges *tree, const LevelTable *level, const FmmSettings *settings,
                       const FmmOperators *ops);

}  // namespace aceops::entry

#endif
