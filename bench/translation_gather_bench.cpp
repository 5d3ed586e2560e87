// Writing one translation's matrix from its derivative tensor, in warm
// memory: the part of a set-up that is ours beside the page faults of the
// host's fresh blocks (aceops bench measures those together).
#include <benchmark/benchmark.h>

#include <complex>
#include <vector>

#include "ace/derivative_symmetry.h"
#include "ace/translation_gather.h"
#include "kernels/green_derivatives.h"
#include "kernels/layout.h"
#include "layout_tables.h"

namespace {

using namespace aceops;

// Argument: the order P; a member of its class, so the tensor is mapped too.
void translation_from_class_tensor(benchmark::State &state) {
    const reference::LayoutTables t(static_cast<int>(state.range(0)));
    const ace::TranslationGather gather(t.layout);
    const ace::TensorSymmetry symmetry(t.layout);
    const ace::OffsetClass member = ace::classify({-1, 3, 0});
    const double r[3] = {3.0, 1.0, 0.0};
    std::vector<std::complex<double>> representative(t.layout.rows), tensor(t.layout.rows);
    kernels::green_derivatives_up_to(0.63, r, 2 * t.layout.order, t.factorial.data(),
                                     representative.data());
    const std::size_t n = static_cast<std::size_t>(t.layout.terms);
    std::vector<std::complex<float>> matrix(n * n);
    for (auto _ : state) {
        symmetry.member_tensor(member, representative.data(), tensor.data());
        benchmark::DoNotOptimize(gather.fill(tensor.data(), matrix.data()));
        benchmark::ClobberMemory();
    }
    state.counters["entries/s"] = benchmark::Counter(static_cast<double>(n * n),
                                                     benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(translation_from_class_tensor)
    ->ArgName("P")
    ->Arg(4)
    ->Arg(8)
    ->Arg(12)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
