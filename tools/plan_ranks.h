// `aceops plan --ranks R`: the memory of one process of R that share the
// plan's octree, as docs/method.md ("Distributing the tree") divides
// it: the operators and the stores' arrays on every process, the stores of
// its own boxes and of its ghosts.
#ifndef ACEOPS_TOOLS_PLAN_RANKS_H
#define ACEOPS_TOOLS_PLAN_RANKS_H

#include <cstdint>
#include <nlohmann/json.hpp>

#include "multilevel_method.h"

namespace aceops::tool {

struct RanksPlan {
    int ranks = 0;           // 0: not asked
    int largest_rank = 0;    // the process that holds the most
    MethodMemory largest{};  // what it holds
    uint64_t largest_bytes = 0, smallest_bytes = 0;
};

// Every process's memory on the tree of `run`, divided as the distributed
// host divides it; the largest one's in full. Leaves `run` divided as the
// last process's part.
RanksPlan plan_ranks(MethodRun *run, int ranks);

nlohmann::ordered_json ranks_json(const RanksPlan &plan);
// One line beside the single-process figure.
void print_ranks(const RanksPlan &plan);

}  // namespace aceops::tool

#endif
