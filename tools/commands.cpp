#include "commands.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "bench.h"
#include "check.h"
#include "exit_status.h"
#include "library.h"
#include "memory.h"
#include "plan.h"
#include "plot.h"
#include "report.h"
#include "run.h"
#include "uniform_octree.h"
#include "version.h"

namespace aceops::tool {

namespace {

// --library, else $ACEOPS_LIBRARY, else the library beside the tool.
std::string library_to_load(const Options &o) {
    if (!o.library.empty()) return o.library;
    if (const char *env = std::getenv("ACEOPS_LIBRARY")) return env;
    return default_library();
}

// The library the options name, and its path; a LoadError also says who
// named it and what to do.
Library load(const Options &o, std::string &path) {
    try {
        path = library_to_load(o);
        return load_library(path);
    } catch (const LoadError &error) {
        const std::string source = !o.library.empty()              ? ", named by --library"
                                   : std::getenv("ACEOPS_LIBRARY") ? ", named by $ACEOPS_LIBRARY"
                                                                   : " beside the tool";
        throw LoadError(error.path + source, error.reason +
                                                 "; name a libaceops.so.0 with --library or "
                                                 "$ACEOPS_LIBRARY");
    }
}

bool returned_everything(const Result &r) {
    return !r.runtime_counts || (r.live_after_release == 0 && r.refused_releases == 0);
}

// Loads the library and runs every configuration; `document` collects the JSON.
int run_loaded(const Options &o, const UniformOctree &tree, const std::vector<Config> &configs,
               const std::vector<uint64_t> &predicted, json &document) {
    const bool sweep = o.command == "sweep";
    std::string library_path;
    const auto library = load(o, library_path);
    document["library"] = library_path;

    const bool terminal = isatty(fileno(stderr)) != 0;
    if (sweep && !o.json) print_sweep_head(o.config);
    bool clean = true;
    std::vector<Result> results;
    for (const Config &c : configs) {
        if (terminal && c.order >= 10)
            std::fprintf(stderr, "aceops: setting up order %d ...\r", c.order);
        const Result r = run(library, tree, c, sweep ? o.repetitions : 1);
        if (terminal && c.order >= 10) std::fprintf(stderr, "%40s\r", "");
        clean = clean && returned_everything(r);
        results.push_back(r);
        if (o.json || !sweep) continue;
        print_sweep_row(c, r);
    }
    int lowest_accurate = 0;
    for (std::size_t i = results.size(); i-- > 0;)
        if (accurate(results[i])) lowest_accurate = configs[i].order;
    std::vector<std::string> warnings;
    for (std::size_t i = 0; i < configs.size(); ++i) {
        const std::string warning =
            accuracy_warning(sweep, o.max_order, configs[i], results[i], lowest_accurate);
        if (!warning.empty()) warnings.push_back(warning);
        document["runs"].push_back(run_json(configs[i], results[i], predicted[i], warning));
        if (!o.json && !sweep)
            print_demo(library_path, configs[i], results[i], predicted[i], warning);
    }
    if (sweep && !o.json && !warnings.empty()) print_sweep_note();
    if (o.json) print_json(document);
    for (const auto &warning : warnings)
        std::fprintf(stderr, "aceops: %s: %s\n", o.command.c_str(), warning.c_str());
    if (!o.plot.empty()) {
        const std::string why = draw_plot(document.dump(), o.plot);
        if (!why.empty()) {
            std::fprintf(stderr, "aceops: sweep --plot %s: nothing drawn: %s\n", o.plot.c_str(),
                         why.c_str());
            return exit_failed;
        }
    }
    if (!clean) {
        std::fprintf(stderr,
                     "aceops: %s: release did not return every block to the run time: a fault "
                     "of the library (run 'aceops %s --json' for the counts)\n",
                     o.command.c_str(), o.command.c_str());
        return exit_failed;
    }
    return o.strict && !warnings.empty() ? exit_inaccurate : exit_ok;
}

// demo and sweep: one run per order.
int run_orders(const Options &o, const std::vector<int> &orders) {
    const UniformOctree tree(o.config.finest_level, o.config.box_edge, o.config.near_width);

    // Refuse before anything is allocated when a set-up would not fit.
    std::vector<Config> configs;
    std::vector<uint64_t> predicted;
    for (int p : orders) {
        Config c = o.config;
        c.order = p;
        configs.push_back(with_nodes(c));
        predicted.push_back(predicted_setup_bytes(tree, configs.back()));
    }
    const auto given = parse_size(o.max_memory);
    const auto limit = o.max_memory.empty() ? available_memory() : given;
    const std::string limit_source = o.max_memory.empty() ? "MemAvailable" : "--max-memory";

    json document = orders_json(o.command, o.config, o.repetitions, limit, limit_source);
    for (std::size_t i = 0; i < configs.size(); ++i) {
        if (!limit || predicted[i] <= *limit) continue;
        const uint64_t gib = (predicted[i] >> 30) + 1;
        const std::string reason =
            "the set-up of order " + std::to_string(configs[i].order) + " would ask for " +
            human_bytes(predicted[i]) + ", more than the " + human_bytes(*limit) + " allowed (" +
            limit_source +
            "); choose a smaller order, fewer levels or a smaller near width, or allow it with "
            "--max-memory " +
            std::to_string(gib) + "G";
        if (o.json) {
            document["refused"] = {
                {"order", configs[i].order}, {"predicted_bytes", predicted[i]}, {"reason", reason}};
            document["runs"] = json::array();
            print_json(document);
        }
        std::fprintf(stderr, "aceops: %s: %s\n", o.command.c_str(), reason.c_str());
        return exit_refused;
    }

    try {
        return run_loaded(o, tree, configs, predicted, document);
    } catch (const std::exception &error) {
        if (o.json) {
            document["error"] = error.what();
            print_json(document);
        }
        throw;
    }
}

int run_bench(const Options &o) {
    Library library;
    std::vector<BenchRow> rows;
    std::string path;
    try {
        library = load(o, path);
        rows = tool::run_bench(library, o.bench);
    } catch (const std::exception &error) {
        if (o.json)
            print_json({{"command", "bench"},
                        {"version", version()},
                        {"library", path.empty() ? json(nullptr) : json(path)},
                        {"error", error.what()}});
        throw;
    }
    if (o.json)
        print_json(bench_json(path, rows, o.bench.repetitions));
    else
        print_bench(rows, o.bench.repetitions);
    return exit_ok;
}

// check and plan: the method's own evaluation, through the library. A
// failure after the options were read is still JSON under --json.
int run_method(const Options &o) {
    try {
        std::string path;
        const auto library = load(o, path);
        return o.command == "check"
                   ? run_check(library, path, o.config, o.method, o.json, o.strict, o.max_memory)
                   : run_plan(library, path, o.config, o.method, o.json);
    } catch (const std::exception &error) {
        if (o.json) print_json({{"command", o.command}, {"error", error.what()}});
        throw;
    }
}

}  // namespace

int run_command(const Options &o) {
    if (o.command == "bench") return run_bench(o);
    if (o.command == "check" || o.command == "plan") return run_method(o);
    std::vector<int> orders;
    if (o.command == "demo") {
        orders.push_back(o.config.order);
    } else {
        for (int p = 1; p <= o.max_order; ++p) orders.push_back(p);
    }
    return run_orders(o, orders);
}

}  // namespace aceops::tool
