// `aceops bench`: set-up time against the floor of any implementation, the
// time it takes to write the same bytes once into freshly allocated blocks
// (page faults included), on one thread and on many, side by side in one run.
#ifndef ACEOPS_TOOLS_BENCH_H
#define ACEOPS_TOOLS_BENCH_H

#include <cstdint>
#include <string>
#include <vector>

#include "library.h"

namespace aceops::tool {

// The wavenumber of every configuration, per finest box edge.
constexpr double bench_k = 0.63;

struct BenchOptions {
    std::vector<int> orders = {2, 4, 8, 12};  // ACE configurations
    int pair_order = 8;                       // 0 or less: no pair-list configuration
    int fmm_order = 8;                        // 0 or less: no FMM-ACE configuration
    int theta_count = 16, phi_count = 32;     // FMM-ACE directions
    int threads = 0;                          // 0: every hardware thread
    int repetitions = 5;                      // medians of this many runs
};

struct BenchRow {
    std::string configuration;             // "ACE", "ACE pairs", "FMM-ACE" or "FMM tables"
    int order = 0;                         // P
    int near_width = 0;                    // ACE only
    int64_t translations = 0;              // per level (ACE), directions (FMM-ACE)
    int levels = 0;                        // ACE levels set up
    uint64_t bytes = 0;                    // what the set-up wrote for the host
    int threads = 1;                       // the many-thread figures' thread count
    double setup_one = 0, setup_many = 0;  // seconds, medians
    double write_one = 0, write_many = 0;  // the same bytes into fresh blocks
    double ratio_one() const { return setup_one / write_one; }
    double ratio_many() const { return setup_many / write_many; }
    double speedup() const { return setup_one / setup_many; }
    // One thread's set-up time per translation (ACE).
    double per_translation() const {
        return setup_one / static_cast<double>(levels * translations);
    }
};

// The ACE configuration: levels 3..5 of a uniform octree to level 5 whose
// boxes hold no items (operators only), near width 1, k = 0.63, box edge 1.
// The pair-list one: its level 2 alone, which lists its interaction pairs.
// The FMM-ACE configuration: its level 4, no box flagged, the per-box stores'
// arrays counted in the baseline. The FMM tables one: its level 3, the
// baseline the frames and octant tables alone, what that set-up writes.
std::vector<BenchRow> run_bench(const Library &library, const BenchOptions &options);

}  // namespace aceops::tool

#endif
