// The derivative tensor of one translation vector, orders 0..2P: the
// recurrence the library uses against the literal closed form, block by block
// as the set-up driver asks for them.
#include <benchmark/benchmark.h>

#include <complex>
#include <vector>

#include "closed_form_green.h"
#include "kernels/green_derivatives.h"
#include "kernels/layout.h"

namespace {

using complex = std::complex<double>;
using aceops::kernels::term_count;

// An M = 1 offset (3, -2, 1) of a level with edge 0.5 at k e = 1.5.
constexpr double k = 3.0;
constexpr double r[3] = {1.5, -1.0, 0.5};

std::vector<double> factorial_table(int32_t top) {
    std::vector<double> t(top + 1);
    for (int32_t i = 0; i <= top; ++i) t[i] = aceops::kernels::factorial(i);
    return t;
}

void recurrence_tensor(benchmark::State &state) {
    const int32_t order = 2 * static_cast<int32_t>(state.range(0));
    const auto factorials = factorial_table(2 * order);
    std::vector<complex> tensor(term_count(order));
    for (auto _ : state) {
        aceops::kernels::green_derivatives_up_to(k, r, order, factorials.data(), tensor.data());
        benchmark::DoNotOptimize(tensor.data());
        benchmark::ClobberMemory();
    }
    state.counters["entries"] = term_count(order);
}

void closed_form_blocks(benchmark::State &state) {
    const int32_t order = 2 * static_cast<int32_t>(state.range(0));
    const auto factorials = factorial_table(2 * order);
    std::vector<complex> tensor(term_count(order));
    for (auto _ : state) {
        for (int32_t n = 0; n <= order; ++n) {
            const int32_t size = aceops::kernels::block_size(n);
            aceops::reference::closed_form_green_derivatives(
                k, r, n, tensor.data() + term_count(n - 1), size, factorials.data());
        }
        benchmark::DoNotOptimize(tensor.data());
        benchmark::ClobberMemory();
    }
    state.counters["entries"] = term_count(order);
}

// Argument: the expansion order P; the tensor reaches order 2P.
BENCHMARK(recurrence_tensor)->ArgName("P")->Arg(4)->Arg(8)->Arg(15)->Unit(benchmark::kMicrosecond);
BENCHMARK(closed_form_blocks)->ArgName("P")->Arg(4)->Arg(8)->Arg(15)->Unit(benchmark::kMicrosecond);

}  // namespace
