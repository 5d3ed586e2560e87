// ACE_ALGORITHM_1: the ACE operators of one record.
#ifndef ACEOPS_ACE_SET_UP_OPERATORS_H
#define ACEOPS_ACE_SET_UP_OPERATORS_H

#include "aceops/aceops.h"
#include "boundary/finding.h"
#include "boundary/host_records.h"

namespace aceops::ace {

// Builds every ACE operator into an enabled record (the caller tested it)
// with at most `threads` threads; returns the first stored value that is not
// finite, or work memory the run time did not hand out.
[[nodiscard]] boundary::Finding set_up_operators(double k, const boundary::GeometryView &geometry,
                                                 const boundary::TreeView &tree, AceOperators &ops,
                                                 const char *method, int threads);

}  // namespace aceops::ace

#endif
