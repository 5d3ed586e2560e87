// Checked mode (ACEOPS_CHECK=1): before a call does any work, every guarantee
// the host owes about its records is verified, through the views the
// set-ups read them through, comparing the extents, element length and rank
// of the host's descriptors as well (a Fortran host fills them; outside
// checked mode they are never read). The first broken guarantee ends the
// process with one line on standard error and exit status 65. When none is
// broken, what the host almost never means is said in notes, one line
// each, and the call goes on. Each check runs after the entry point's
// enable test; docs/records.md lists every check.
#ifndef ACEOPS_CHECKED_CHECKED_MODE_H
#define ACEOPS_CHECKED_CHECKED_MODE_H

#include <cstdint>

#include "aceops/aceops.h"
#include "boundary/host_records.h"
#include "checked/notes.h"

namespace aceops::checked {

// Largest near width M. An offset level holds V = (4M+3)^3 - (2M+1)^3
// translations of T(P)^2 entries each: at M = 16 that is 264,826 translations,
// 212 MB per level already at P = 2. The method uses M = 1 or 2; a width
// beyond 16 is a mistake (a length passed for a box count), not a choice.
constexpr int32_t widest_near_width = 16;

void check_ace_set_up(const char *entry_point, double k, const boundary::GeometryView &geometry,
                      const boundary::TreeView &tree, const AceOperators &ops, const char *method,
                      const QuietNotes &quiet);
void check_ace_release(const char *entry_point, const boundary::TreeView &tree,
                       const AceOperators &ops);
void check_fmm_set_up(const char *entry_point, double k, const boundary::GeometryView &geometry,
                      const boundary::TreeView &tree, const boundary::LevelView &level,
                      const FmmSettings &settings, const FmmOperators &ops,
                      const QuietNotes &quiet);
void check_fmm_release(const char *entry_point, const boundary::TreeView &tree,
                       const boundary::LevelView &level);

}  // namespace aceops::checked

#endif
