// The notes of checked mode on the method an ACE set-up is asked to build:
// records that break no guarantee, but that a host almost never means,
// since they leave boxes without the stores or the translations the method
// needs, or cost memory for nothing. One line each, after every stop.
#ifndef ACEOPS_CHECKED_METHOD_NOTES_H
#define ACEOPS_CHECKED_METHOD_NOTES_H

#include "aceops/aceops.h"
#include "boundary/host_records.h"
#include "checked/checker.h"

namespace aceops::checked {

// The records passed every stop of ACE_ALGORITHM_1; `keyword` is whether
// the method argument is the keyword.
void note_method(Checker &checker, const boundary::GeometryView &geometry,
                 const boundary::TreeView &tree, const AceOperators &ops, const char *method,
                 bool keyword);

}  // namespace aceops::checked

#endif
