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

namespace {

using namespace aceops;

struct Tables {
    std::vector<int32_t> first, last, position, exponent;
    std::vector<double> factorial;
    ace::Layout layout;
    explicit Tables(int p) {
        const int top = 2 * p;
        first.resize(top + 1);
        last.resize(top + 1);
        position.resize(static_cast<std::size_t>((top + 1) * (top + 1) * (top + 1)));
        exponent.resize(3 * static_cast<std::size_t>(kernels::term_count(top)));
        kernels::fill_order_blocks(top, first.data(), last.data());
        kernels::fill_position_table(top, position.data());
        kernels::fill_exponent_table(top, exponent.data());
        for (int i = 0; i <= 4 * p; ++i) factorial.push_back(kernels::factorial(i));
        layout = {p,
                  static_cast<int32_t>(kernels::term_count(p)),
                  top + 1,
                  static_cast<int32_t>(kernels::term_count(top)),
                  first.data(),
                  last.data(),
                  position.data(),
                  exponent.data(),
                  factorial.data(),
                  true};
    }
};

// Argument: the order P; a member of its class, so the tensor is mapped too.
void translation_from_class_tensor(benchmark::State &state) {
    const Tables t(static_cast<int>(state.range(0)));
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
