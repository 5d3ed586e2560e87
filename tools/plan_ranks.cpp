/*
 * Predicts the memory of each process sharing one tree by dividing the same run for one rank after
 * another and summing its predicted bytes. Only the extremes are kept: the breakdown of the
 * largest process and the total of the smallest, which the JSON and the printed text both report.
 */
#include "plan_ranks.h"

#include <algorithm>
#include <cstdio>

#include "memory.h"

namespace aceops::tool {

namespace {

// Leaves out ghost_stores, which print_ranks reports as a part of stores: adding it would count
// those bytes twice.
uint64_t total(const MethodMemory &m) {
    return m.operators + m.pair_translations + m.store_arrays + m.stores;
}

}  // namespace

// Leaves the run divided for the last rank tried, so predict_cost builds one just for this call
// and destroys it afterwards.
RanksPlan plan_ranks(MethodRun *run, int ranks) {
    RanksPlan p;
    p.ranks = ranks;
    char problem[256];
    for (int r = 0; r < ranks; ++r) {
        MethodMemory memory;
        if (method_divide(run, r, ranks, problem, sizeof problem) != 0) break;
        method_predicted_memory(run, &memory);
        const uint64_t bytes = total(memory);
        // Rank 0 seeds both extremes, and a tie keeps the lower rank: totals 5, 7, 7 give
        // largest_rank 1 and smallest_bytes 5.
        if (r == 0 || bytes > p.largest_bytes) {
            p.largest_rank = r;
            p.largest = memory;
            p.largest_bytes = bytes;
        }
        p.smallest_bytes = r == 0 ? bytes : std::min(p.smallest_bytes, bytes);
    }
    return p;
}

nlohmann::ordered_json ranks_json(const RanksPlan &p) {
    const MethodMemory &m = p.largest;
    return {{"ranks", p.ranks},
            {"largest_process", p.largest_rank},
            {"largest_bytes", p.largest_bytes},
            {"smallest_bytes", p.smallest_bytes},
            {"operator_bytes", m.operators},
            {"pair_translation_bytes", m.pair_translations},
            {"store_array_bytes", m.store_arrays},
            {"store_bytes", m.stores},
            {"ghost_store_bytes", m.ghost_stores}};
}

void print_ranks(const RanksPlan &p) {
    const MethodMemory &m = p.largest;
    std::printf(
        "on %d processes: at most %s per process (operators %s and store arrays %s on every "
        "process",
        p.ranks, human_bytes(p.largest_bytes).c_str(), human_bytes(m.operators).c_str(),
        human_bytes(m.store_arrays).c_str());
    if (m.pair_translations > 0)
        std::printf(", pair-list translations %s", human_bytes(m.pair_translations).c_str());
    std::printf(", stores %s of which ghosts %s), at least %s\n", human_bytes(m.stores).c_str(),
                human_bytes(m.ghost_stores).c_str(), human_bytes(p.smallest_bytes).c_str());
}

}  // namespace aceops::tool
