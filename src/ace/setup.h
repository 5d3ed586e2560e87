#ifndef ACEOPS_ACE_SETUP_H
#define ACEOPS_ACE_SETUP_H

#include "aceops/aceops.h"
#include "boundary/finding.h"
#include "boundary/host_records.h"

namespace aceops::ace {

// Builds every ACE operator into an enabled record (the caller tested it)
// with at most `threads` threads; returns the first stored value that is not
// finite, or work memory the run time did not hand out.
[[nodiscard]] boundary::Finding set_up(double k, const boundary::GeometryView &geometry,
                                       const boundary::TreeView &tree, AceOperators &ops,
                                       const char *method, int threads);

// Frees what set_up allocated, in the fixed release order.
void release(const boundary::TreeView &tree, AceOperators &ops);

}  // namespace aceops::ace

#endif
