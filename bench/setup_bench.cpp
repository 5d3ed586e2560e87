// Set-up and release through the entry points, served by the stand-in run
// time: the figures the later speed work is measured against.
#include <benchmark/benchmark.h>

#include <cstring>

#include "aceops/aceops.h"
#include "uniform_octree.h"

namespace {

// One offset level (316 translations for M = 1) and one shift level: the
// translation blocks dominate, as they do for a host.
void BM_AceSetUpAndRelease(benchmark::State &state) {
    const int order = static_cast<int>(state.range(0));
    aceops::tool::UniformOctree octree(3, 1.0, 1);
    char method[10];
    std::memset(method, ' ', sizeof method);
    const double k = 0.63;
    for (auto _ : state) {
        AceOperators ops;
        std::memset(&ops, 0, sizeof ops);
        ops.first_level = 3;
        ops.last_level = 3;
        ops.order = order;
        ops.enabled = 1;
        ACE_ALGORITHM_1(&k, &octree.geometry, &octree.tree, &ops, method);
        ACE_ALGORITHM_3_1(&octree.tree, &ops);
    }
    const double n = (order + 1) * (order + 2) * (order + 3) / 6.0;
    state.counters["entries/s"] =
        benchmark::Counter(316 * n * n, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_AceSetUpAndRelease)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);

}  // namespace
