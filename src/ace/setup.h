#ifndef ACEOPS_ACE_SETUP_H
#define ACEOPS_ACE_SETUP_H

#include "aceops/aceops.h"

namespace aceops::ace {

// Builds every ACE operator into an enabled record (the caller tested it).
void set_up(const double &k, const TreeGeometry &geometry, const BoxRanges &tree, AceOperators &ops,
            const char *method);

// Frees what set_up allocated, in the fixed release order.
void release(const BoxRanges &tree, AceOperators &ops);

}  // namespace aceops::ace

#endif
