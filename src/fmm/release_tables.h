// FMM_ACE_ALGORITHM_3: the release of the FMM-ACE tables of one FMM level.
#ifndef ACEOPS_FMM_RELEASE_TABLES_H
#define ACEOPS_FMM_RELEASE_TABLES_H

#include "aceops/aceops.h"
#include "boundary/host_records.h"

namespace aceops::fmm {

// Frees what set_up_tables allocated, in the fixed release order.
void release_tables(const boundary::TreeView &tree, const boundary::LevelView &level,
                    FmmOperators &ops);

}  // namespace aceops::fmm

#endif
