// What demo, sweep and bench say about their runs: the text tables, the JSON
// documents and, when a far field is inaccurate, what to change.
#ifndef ACEOPS_TOOLS_RUN_REPORT_H
#define ACEOPS_TOOLS_RUN_REPORT_H

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "bench.h"
#include "run.h"

namespace aceops::tool {

using json = nlohmann::ordered_json;

// `document` on standard output, indented, as --json prints it.
void print_json(const json &document);

// The far-field error is finite and at most 1e-2 (above it, --strict fails).
bool accurate(const Result &result);

// Empty when the far field is accurate; otherwise why it is not and what to
// change. A sweep (to `max_order`) points at its own lowest accurate order
// (0: none).
std::string accuracy_warning(bool sweep, int max_order, const Config &config, const Result &result,
                             int lowest_accurate);

// The document of demo or sweep before any run: the configuration, the
// repetitions (a sweep's; none for demo), the memory limit (none when not
// known) and who set it, and an empty list of runs.
json orders_json(const std::string &command, const Config &config, std::optional<int> repetitions,
                 std::optional<uint64_t> memory_limit, const std::string &limit_source);

// One run of demo or sweep; `predicted` is what memory.h foresaw.
json run_json(const Config &config, const Result &result, uint64_t predicted,
              const std::string &warning);

// demo's report of its one run.
void print_demo(const std::string &library, const Config &config, const Result &result,
                uint64_t predicted, const std::string &warning);

// sweep's table: its head, a row per order (printed as each order ends), and
// the note under it when a row is flagged.
void print_sweep_head(const Config &config);
void print_sweep_row(const Config &config, const Result &result);
void print_sweep_note();

// bench's rows, as JSON and as a table.
json bench_json(const std::string &library, const std::vector<BenchRow> &rows, int repetitions);
void print_bench(const std::vector<BenchRow> &rows, int repetitions);

}  // namespace aceops::tool

#endif
