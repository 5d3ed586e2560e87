/*
 * Holds the table of the tool's commands and the code that declares and runs each of them. A row
 * gives the functions that declare a command's options, complete them and run it, all working on
 * one shared Options. Demo and sweep share one path, which predicts the memory of each order,
 * refuses if one does not fit, and only then loads the library and runs the orders in turn. Bench,
 * check and plan load the library and hand over to their own modules. Under --json, an exception
 * caught here is printed as a document and then thrown on, so the caller still decides how the
 * tool ends.
 */
#include "commands.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "bench.h"
#include "check.h"
#include "configuration_options.h"
#include "exit_status.h"
#include "library.h"
#include "memory.h"
#include "option_rules.h"
#include "plan.h"
#include "plot.h"
#include "run.h"
#include "run_report.h"
#include "uniform_octree.h"
#include "version.h"

namespace aceops::tool {

namespace {

// "0..15": every order whose operators the library verifies.
std::string verified_orders(int lowest) {
    return std::to_string(lowest) + ".." + std::to_string(ACEOPS_LARGEST_VERIFIED_ORDER);
}

// ---- demo and sweep: one run per order

bool returned_everything(const Result &r) {
    // Without run-time counts nothing can be shown to be missing, so the result passes. With them,
    // both a block still live after release and a refused release fail it.
    return !r.runtime_counts || (r.live_after_release == 0 && r.refused_releases == 0);
}

// Loads the library and runs every configuration; `document` collects the
// JSON. A sweep reports a table row by row, demo its one run in full.
int run_loaded(const Options &o, bool sweep, const UniformOctree &tree,
               const std::vector<Config> &configs, const std::vector<uint64_t> &predicted,
               json &document) {
    const char *command = o.command->name;
    std::string library_path;
    const auto library = load_chosen_library(o.library, library_path);
    // Recorded before the first run, so that if a run throws, the document run_orders prints still
    // names the library.
    document["library"] = library_path;

    // The progress line is meant for a person watching and is rewritten in place, so it is left
    // out when standard error goes to a file or a pipe.
    const bool terminal = isatty(fileno(stderr)) != 0;
    // The head goes out before the first run, so that each row can appear as soon as its order is
    // done.
    if (sweep && !o.json) print_sweep_head(o.config);
    bool clean = true;
    std::vector<Result> results;
    for (const Config &c : configs) {
        if (terminal && c.order >= 10)
            std::fprintf(stderr, "aceops: setting up order %d ...\r", c.order);
        // Demo makes a single run, whatever repetitions holds.
        const Result r = run_configuration(library, tree, c, sweep ? o.repetitions : 1);
        // Blanks out the progress line and returns the cursor to its start. The 40 blanks cover
        // the 31 characters of "aceops: setting up order 12 ...", and a longer text would need
        // more.
        if (terminal && c.order >= 10) std::fprintf(stderr, "%40s\r", "");
        clean = clean && returned_everything(r);
        results.push_back(r);
        // Only a text sweep prints here. Demo has to wait for its warning, which is worked out
        // after the loop.
        if (o.json || !sweep) continue;
        print_sweep_row(c, r);
    }
    int lowest_accurate = 0;
    // Walks from the highest order down, so the last one assigned is the lowest that is accurate:
    // with orders 1 to 4 and only 3 and 4 accurate, it takes 4, then 3. This needs the orders in
    // ascending order. In a sweep, which starts at 1, a result of 0 means that none was.
    for (std::size_t i = results.size(); i-- > 0;)
        if (accurate(results[i])) lowest_accurate = configs[i].order;
    std::vector<std::string> warnings;
    // A second pass, because a warning may depend on the lowest accurate order of the whole set.
    // The vectors configs, results and predicted run in parallel, one entry per order.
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
    // Warnings go to standard error in both forms of output, so they never mix with the JSON.
    for (const auto &warning : warnings)
        std::fprintf(stderr, "aceops: %s: %s\n", command, warning.c_str());
    // The plot is drawn from the finished document, so it has to follow the loop that adds the
    // runs. An empty answer means it was drawn; otherwise the answer is the reason.
    if (!o.plot.empty()) {
        const std::string why = draw_plot(document.dump(), o.plot);
        if (!why.empty()) {
            std::fprintf(stderr, "aceops: sweep --plot %s: nothing drawn: %s\n", o.plot.c_str(),
                         why.c_str());
            return exit_failed;
        }
    }
    // Tested ahead of accuracy, so a block not returned gives exit_failed even when there are
    // warnings under --strict.
    if (!clean) {
        std::fprintf(stderr,
                     "aceops: %s: release did not return every block to the run time: a fault "
                     "of the library (run 'aceops %s --json' for the counts)\n",
                     command, command);
        return exit_failed;
    }
    return o.strict && !warnings.empty() ? exit_inaccurate : exit_ok;
}

// The common path of demo and sweep. The orders must come in ascending order, since run_loaded
// looks for the lowest accurate one by position.
int run_orders(const Options &o, bool sweep, const std::vector<int> &orders) {
    const char *command = o.command->name;
    // One tree serves every order, as it depends only on the depth, the box edge and the near
    // width.
    const UniformOctree tree(o.config.finest_level, o.config.box_edge, o.config.near_width);

    // Refuse before anything is allocated when a set-up would not fit.
    std::vector<Config> configs;
    std::vector<uint64_t> predicted;
    for (int p : orders) {
        Config c = o.config;
        c.order = p;
        // The completed configuration is both the one predicted and the one run, so the estimate
        // belongs to the set-up that follows.
        configs.push_back(with_nodes(c));
        predicted.push_back(predicted_setup_bytes(tree, configs.back()));
    }
    const auto given = parse_size(o.max_memory);
    // As in check, text given with --max-memory replaces the available memory, and an empty
    // optional means no limit is applied.
    const auto limit = o.max_memory.empty() ? available_memory() : given;
    const std::string limit_source = o.max_memory.empty() ? "MemAvailable" : "--max-memory";

    // Demo passes no repetition count, since the option is not one of its own.
    json document =
        orders_json(command, o.config, sweep ? std::optional<int>(o.repetitions) : std::nullopt,
                    limit, limit_source);
    // Each order is held against the limit by itself, not the sum of them. The first that exceeds
    // it refuses the whole command, so a sweep to order 12 that fits only up to 10 runs none of
    // them.
    for (std::size_t i = 0; i < configs.size(); ++i) {
        if (!limit || predicted[i] <= *limit) continue;
        // Whole GiB rounded down, plus one, so the suggested limit is always above the prediction:
        // 2.3 GiB gives 3G.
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
            // An empty list keeps "runs" in the document, so a reader can loop over it without a
            // special case.
            document["runs"] = json::array();
            print_json(document);
        }
        std::fprintf(stderr, "aceops: %s: %s\n", command, reason.c_str());
        return exit_refused;
    }

    try {
        return run_loaded(o, sweep, tree, configs, predicted, document);
    } catch (const std::exception &error) {
        // The document holds whatever was filled in before the failure, and the error is added to
        // it.
        if (o.json) {
            document["error"] = error.what();
            print_json(document);
        }
        // A bare throw passes on the same exception with its type intact, so the caller can still
        // tell a library that did not load from a run that failed.
        throw;
    }
}

void declare_demo(CLI::App &demo, Options &o) {
    add_configuration(demo, o);
    follows(demo.add_option("--order", o.config.order,
                            "expansion order P, " + verified_orders(0) + " (default 4)"),
            whole_number(0, ACEOPS_LARGEST_VERIFIED_ORDER));
}

// A sweep of one order, but reported in full.
int run_demo(const Options &o) { return run_orders(o, false, {o.config.order}); }

void declare_sweep(CLI::App &sweep, Options &o) {
    add_configuration(sweep, o);
    // The smallest value is 1, not 0 as for demo, because a sweep begins at order 1.
    follows(sweep.add_option("--max-order", o.max_order,
                             "largest order of the sweep, " + verified_orders(1) + " (default 12)"),
            whole_number(1, ACEOPS_LARGEST_VERIFIED_ORDER));
    // This is stored apart from the bench option of the same name, which has its own range and its
    // own field.
    follows(sweep.add_option("--repetitions", o.repetitions,
                             "set-ups and releases per order, whose medians are the times "
                             "shown, 1..100 (default 5)"),
            whole_number(1, 100));
    follows(sweep
                .add_option("--plot", o.plot,
                            "draw the error, the memory and the set-up time against P into "
                            "this PNG")
                ->type_name("FILE.png"),
            png_to_write());
}

int run_sweep(const Options &o) {
    std::vector<int> orders;
    // Ascending and without gaps, as the search for the lowest accurate order needs: a max_order
    // of 4 gives 1, 2, 3, 4.
    for (int p = 1; p <= o.max_order; ++p) orders.push_back(p);
    return run_orders(o, true, orders);
}

// ---- bench

void declare_bench(CLI::App &bench, Options &o) {
    // One text serves both the help and the rule, so the two cannot drift apart.
    const std::string orders = "orders from 0 to " + std::to_string(ACEOPS_LARGEST_VERIFIED_ORDER);
    // The comma splits one argument into several values, so "2,4,8" gives three orders.
    follows(bench
                .add_option("--orders", o.bench.orders,
                            "ACE " + orders + ", separated by commas (default 2,4,8,12)")
                ->delimiter(','),
            whole_number(0, ACEOPS_LARGEST_VERIFIED_ORDER, orders + ", separated by commas"));
    // Zero switches this configuration off, so order 0 cannot be timed for it, although --orders
    // accepts 0 as an order. The same goes for --fmm-order.
    follows(bench.add_option("--pair-order", o.bench.pair_order,
                             "order of the pair-list level (level 2 alone), 0 for none (default "
                             "8)"),
            whole_number(0, ACEOPS_LARGEST_VERIFIED_ORDER));
    follows(
        bench.add_option("--fmm-order", o.bench.fmm_order, "FMM-ACE order, 0 for none (default 8)"),
        whole_number(0, ACEOPS_LARGEST_VERIFIED_ORDER));
    // The help and the rule take their upper bound from the same constant, here and for --phi.
    follows(bench.add_option("--theta", o.bench.theta_count,
                             "FMM-ACE polar node count, 1.." + std::to_string(largest_theta_count) +
                                 " (default 16)"),
            whole_number(1, largest_theta_count));
    follows(bench.add_option("--phi", o.bench.phi_count,
                             "FMM-ACE azimuth node count, 1.." + std::to_string(largest_phi_count) +
                                 " (default 32)"),
            whole_number(1, largest_phi_count));
    // The default, every hardware thread, is stored as 0, which the rule does not accept; it is
    // chosen by leaving the option out.
    follows(bench.add_option("--threads", o.bench.threads,
                             "threads of the many-thread figures, 1..1024 (default every "
                             "hardware thread)"),
            whole_number(1, 1024));
    follows(bench.add_option("--repetitions", o.bench.repetitions,
                             "runs per figure, medians, 1..1000 (default 5)"),
            whole_number(1, 1000));
}

int run_bench_command(const Options &o) {
    // These stand outside the try block so that the handler can still see the path and the results
    // can be printed after it.
    Library library;
    std::vector<BenchRow> rows;
    std::string path;
    try {
        library = load_chosen_library(o.library, path);
        rows = run_bench(library, o.bench);
    } catch (const std::exception &error) {
        // If the path is still empty when the failure comes, it is written as null, which tells a
        // reader that no library had been named yet.
        if (o.json)
            print_json({{"command", o.command->name},
                        {"version", version()},
                        {"library", path.empty() ? json(nullptr) : json(path)},
                        {"error", error.what()}});
        throw;
    }
    if (o.json)
        print_json(bench_json(path, rows, o.bench.repetitions));
    else
        print_bench(rows, o.bench.repetitions);
    // There is no accuracy to judge here: a failure leaves as an exception, so reaching this point
    // means success.
    return exit_ok;
}

// ---- check and plan: the method's own evaluation, through the library

// Runs `method` on the library the options choose. A failure after the
// options were read is still JSON under --json.
template <class Method>
int run_method(const Options &o, Method method) {
    // The method is called with the loaded library and its path, and its return value becomes the
    // exit status. Failures it reports through that status do not pass through the handler; only
    // exceptions do, and they are thrown on after the JSON is printed.
    try {
        std::string path;
        const auto library = load_chosen_library(o.library, path);
        return method(library, path);
    } catch (const std::exception &error) {
        if (o.json) print_json({{"command", o.command->name}, {"error", error.what()}});
        throw;
    }
}

void declare_check(CLI::App &check, Options &o) {
    check.footer(
        "The figures are taken at the observers of the sampled leaf boxes (--boxes): each is "
        "the largest |error| over those observers divided by the largest |u| of the same part "
        "over them.\n"
        "  level l: the part of the field carried at level l (the interactions first separated "
        "there, by translations or by the plane waves of the hybrid level, then shifted down), "
        "from the expansions in double precision, against the direct sum of the same "
        "interactions;\n"
        "  hybrid part: that part for the hybrid level;\n"
        "  far field: every operator level together, the same way;\n"
        "  total: what a host computes, the local expansion read back from incoming_a "
        "(complex*8) plus the near field and any directly summed level (double), against the "
        "direct sum of every source.\n"
        "Far field and total share their error (the near field is exact in both) up to the "
        "rounding of the stores; the total lies below the far field where the near field adds "
        "to the largest field (observers near sources) and above it where the near field "
        "cancels part of it (a uniform cloud, whose field the many distant sources dominate).");
    add_configuration(check, o);
    add_tree_options(check, o.method);
    // Comes last because it declares options that exclude --source-file and --observer-file, which
    // have to be on the command by then.
    add_check_options(check, o.method, o.config);
}

int run_check_command(const Options &o) {
    // The lambda may hold the options by reference because run_method calls it before returning
    // and does not keep it.
    return run_method(o, [&o](const Library &library, const std::string &path) {
        return run_check(library, path, o.config, o.method, o.json, o.strict, o.max_memory);
    });
}

// Plan shares the configuration and tree options with check, and both read into o.method, so a
// change to those shared options reaches both commands.
void declare_plan(CLI::App &plan, Options &o) {
    add_configuration(plan, o);
    add_tree_options(plan, o.method);
    add_plan_options(plan, o.method);
}

int run_plan_command(const Options &o) {
    // Unlike check, plan is handed neither the strict flag nor the memory limit.
    return run_method(o, [&o](const Library &library, const std::string &path) {
        return run_plan(library, path, o.config, o.method, o.json);
    });
}

}  // namespace

// The table is built on the first call and lasts as long as the program, which matters because the
// command line keeps a pointer to the chosen row in Options. The order of the rows is also the
// order in which the subcommands are declared and named in messages. Bench has null for its
// completing step, which the command line tests before calling.
const std::vector<Command> &commands() {
    static const std::vector<Command> table = {
        {"demo",
         "set up and release ACE operators and FMM-ACE tables on a uniform octree, and report "
         "what was built, its cost and its accuracy",
         declare_demo, complete_demo, run_demo},
        {"sweep", "accuracy and cost against the order P = 1..--max-order", declare_sweep,
         complete_sweep, run_sweep},
        {"bench",
         "set-up time against writing the same bytes once into fresh memory, on one thread and "
         "on many (levels 3..5 of a uniform octree to level 5, near width 1)",
         declare_bench, nullptr, run_bench_command},
        {"check",
         "the method end to end on an octree of random points or of the host's own "
         "(--source-file, --observer-file): the field through every stored operator against "
         "the direct sum, per level, of the hybrid part and in total",
         declare_check, complete_method, run_check_command},
        {"plan",
         "the smallest order P (and plane-wave degree L of a hybrid level) that meets --eps on "
         "a worst-case sample of every level holding pairs, with its memory and set-up time, on "
         "a uniform octree or on the octree of the host's own points (--source-file, "
         "--observer-file)",
         declare_plan, complete_method, run_plan_command},
    };
    return table;
}

}  // namespace aceops::tool
