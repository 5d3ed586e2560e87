// ACE_ALGORITHM_3_1: the release of the ACE operators of one record.
#ifndef ACEOPS_ACE_RELEASE_OPERATORS_H
#define ACEOPS_ACE_RELEASE_OPERATORS_H

#include "aceops/aceops.h"
#include "boundary/host_records.h"

namespace aceops::ace {

// Frees what set_up_operators allocated, in the fixed release order.
void release_operators(const boundary::TreeView &tree, AceOperators &ops);

}  // namespace aceops::ace

#endif
