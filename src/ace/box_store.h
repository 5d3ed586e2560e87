// Per-box expansion stores: which boxes need one, their zeroed vectors, and
// their release.
#ifndef ACEOPS_ACE_BOX_STORE_H
#define ACEOPS_ACE_BOX_STORE_H

#include <cstdint>

#include "aceops/aceops.h"
#include "boundary/host_records.h"
#include "parallel/worker_team.h"

namespace aceops::ace {

// Builds outgoing_a, outgoing_b, incoming_a, incoming_b and their flag
// arrays over first_box(first_level)..last_box(last_level), in that order.
void build_box_stores(const boundary::TreeView &tree, AceOperators &ops, int32_t terms,
                      parallel::WorkerTeam &team);

// Frees them in the same order, each store's flagged elements (their three
// parts) before the store, then its flag array.
void release_box_stores(const boundary::TreeView &tree, AceOperators &ops);

}  // namespace aceops::ace

#endif
