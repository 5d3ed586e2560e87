// The aceops tool: loads libaceops.so by its exported entry points, exactly as
// a host does, builds ACE operators and FMM-ACE tables on a uniform octree, and
// reports what was built, how long it took and how accurate it is.
//
// Each command is a CLI11 subcommand: a function declares its options (as
// add_demo does) and one runs it (as run_orders does); main() lists them.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench.h"
#include "check.h"
#include "exit_status.h"
#include "library.h"
#include "memory.h"
#include "option_rules.h"
#include "plan.h"
#include "run.h"
#include "uniform_octree.h"

extern char **environ;

namespace {

using aceops::tool::Config;
using aceops::tool::exit_failed;
using aceops::tool::exit_inaccurate;
using aceops::tool::exit_no_library;
using aceops::tool::exit_ok;
using aceops::tool::exit_refused;
using aceops::tool::exit_usage;
using aceops::tool::follows;
using aceops::tool::Result;
using aceops::tool::UniformOctree;
using json = nlohmann::ordered_json;

// Far-field errors above this are flagged, and fail under --strict.
constexpr double far_field_limit = 1e-2;

const std::string version = std::to_string(ACEOPS_VERSION_MAJOR) + "." +
                            std::to_string(ACEOPS_VERSION_MINOR) + "." +
                            std::to_string(ACEOPS_VERSION_PATCH);

struct Options {
    std::string command;
    std::string library;
    bool json = false, strict = false;
    std::string max_memory, levels, plot;
    Config config;
    int max_order = 12, repetitions = 5;
    aceops::tool::BenchOptions bench;
    aceops::tool::CheckOptions method;  // check and plan
};

// ---- the command line --------------------------------------------------

[[noreturn]] void usage_error(const std::string &command, std::string message) {
    for (char &ch : message)
        if (ch == '\n') ch = ' ';
    const std::string help = command.empty() ? "aceops --help" : "aceops " + command + " --help";
    std::fprintf(stderr, "aceops: %s; see '%s'\n", message.c_str(), help.c_str());
    std::exit(exit_usage);
}

// "demo --order", or "--library" before any command.
std::string subject(const std::string &command, const std::string &option) {
    return command.empty() ? option : command + " " + option;
}

// "demo --order takes a whole number from 0 to 15, not 'abc'"
[[noreturn]] void option_error(const std::string &command, const std::string &option,
                               const std::string &rule, const std::string &value) {
    usage_error(command, subject(command, option) + " " + aceops::tool::breaks(rule, value));
}

// The options that shape the configuration, common to the commands.
void add_configuration(CLI::App &command, Options &o) {
    namespace rules = aceops::tool;
    Config &c = o.config;
    follows(command
                .add_option(
                    "--levels", o.levels,
                    "ACE level range F:L, 2 <= F <= L <= the finest level (demo 2:3, sweep 3:4, "
                    "check and plan 2:finest)")
                ->type_name("F:L"),
            rules::level_range(2, 5, "the finest level"));
    follows(
        command.add_option("--finest", c.finest_level,
                           "finest level of the octree, 2..5 (demo 3; sweep, check and plan 4)"),
        rules::whole_number(2, 5));
    follows(command.add_option("--near-width", c.near_width, "near width, 0..2 (default 1)"),
            rules::whole_number(0, 2));
    follows(command.add_option("--box-edge", c.box_edge,
                               "edge of a finest box, a positive finite length in the length unit "
                               "of k (default 1)"),
            rules::positive_length());
    follows(command.add_option("--k", c.k,
                               "wavenumber, finite and at least 0, per unit of length (default 2 "
                               "pi / (10 box edges): the finest box is a tenth of a wavelength)"),
            rules::finite_non_negative("a finite wavenumber of at least 0, per unit of length"));
    follows(command.add_option("--fmm-level", c.fmm_level,
                               "level of the plane-wave tables, 0..finest-1 (default finest - 1; "
                               "check and plan: none, and the ACE levels start below it)"),
            rules::whole_number(0, 4, "a level from 0 to 4, coarser than the finest level"));
    follows(command.add_option("--theta", c.theta_count,
                               "polar (Gauss-Legendre) node count, 1..200; 0, the default, "
                               "chooses 2P+2 (at least 4; check: L + 1)"),
            rules::whole_number(0, 200, "a whole number from 0 to 200 (0 chooses 2P+2)"));
    follows(command.add_option("--phi", c.phi_count,
                               "azimuth node count, 1..400; 0, the default, chooses twice the "
                               "polar count"),
            rules::whole_number(0, 400,
                                "a whole number from 0 to 400 (0 chooses twice the polar count)"));
    follows(command.add_option("--seed", c.seed,
                               "seed of the random sources and observers, 0..4294967295 "
                               "(default 1)"),
            rules::whole_number(0, 4294967295LL));
    follows(command
                .add_option("--max-memory", o.max_memory,
                            "largest set-up allowed, a size such as 20G, 512M or 1000000 "
                            "(default: MemAvailable)")
                ->type_name("SIZE"),
            rules::size_in_bytes());
    command.add_flag(
        "--strict", o.strict,
        "exit with status 4 when a far-field error is above 1e-2 (check: above --tolerance)");
}

void add_demo(CLI::App &app, Options &o) {
    CLI::App *demo = app.add_subcommand(
        "demo",
        "set up and release ACE operators and FMM-ACE tables on a uniform octree, and report "
        "what was built, its cost and its accuracy");
    add_configuration(*demo, o);
    follows(demo->add_option("--order", o.config.order, "expansion order P, 0..15 (default 4)"),
            aceops::tool::whole_number(0, 15));
}

void add_sweep(CLI::App &app, Options &o) {
    CLI::App *sweep =
        app.add_subcommand("sweep", "accuracy and cost against the order P = 1..--max-order");
    add_configuration(*sweep, o);
    follows(sweep->add_option("--max-order", o.max_order,
                              "largest order of the sweep, 1..15 (default 12)"),
            aceops::tool::whole_number(1, 15));
    follows(sweep->add_option("--repetitions", o.repetitions,
                              "set-ups and releases per order, whose medians are the times "
                              "shown, 1..100 (default 5)"),
            aceops::tool::whole_number(1, 100));
    follows(sweep
                ->add_option("--plot", o.plot,
                             "draw the error, the memory and the set-up time against P into "
                             "this PNG")
                ->type_name("FILE.png"),
            aceops::tool::png_to_write());
}

void add_bench(CLI::App &app, Options &o) {
    using aceops::tool::whole_number;
    CLI::App *bench = app.add_subcommand(
        "bench",
        "set-up time against writing the same bytes once into fresh memory, on one thread and "
        "on many (levels 3..5 of a uniform octree to level 5, near width 1)");
    follows(bench
                ->add_option("--orders", o.bench.orders,
                             "ACE orders from 0 to 15, separated by commas (default 2,4,8,12)")
                ->delimiter(','),
            whole_number(0, 15, "orders from 0 to 15, separated by commas"));
    follows(bench->add_option("--pair-order", o.bench.pair_order,
                              "order of the pair-list level (level 2 alone), 0 for none (default "
                              "8)"),
            whole_number(0, 15));
    follows(bench->add_option("--fmm-order", o.bench.fmm_order,
                              "FMM-ACE order, 0 for none (default 8)"),
            whole_number(0, 15));
    follows(bench->add_option("--theta", o.bench.theta_count,
                              "FMM-ACE polar node count, 1..200 (default 16)"),
            whole_number(1, 200));
    follows(bench->add_option("--phi", o.bench.phi_count,
                              "FMM-ACE azimuth node count, 1..400 (default 32)"),
            whole_number(1, 400));
    follows(bench->add_option("--threads", o.bench.threads,
                              "threads of the many-thread figures, 1..1024 (default every "
                              "hardware thread)"),
            whole_number(1, 1024));
    follows(bench->add_option("--repetitions", o.bench.repetitions,
                              "runs per figure, medians, 1..1000 (default 5)"),
            whole_number(1, 1000));
}

void add_check(CLI::App &app, Options &o) {
    CLI::App *check = app.add_subcommand(
        "check",
        "the method end to end on an octree of random points: the field through every stored "
        "operator against the direct sum, per level, of the hybrid part and in total");
    add_configuration(*check, o);
    aceops::tool::add_check_options(*check, o.method, o.config);
}

void add_plan(CLI::App &app, Options &o) {
    CLI::App *plan = app.add_subcommand(
        "plan",
        "the smallest order P (and plane-wave degree L of a hybrid level) that meets --eps on a "
        "worst-case sample, with its memory and set-up time");
    add_configuration(*plan, o);
    aceops::tool::add_plan_options(*plan, o.method);
}

// "demo, sweep and bench"
std::string command_names(CLI::App &app) {
    const auto commands = app.get_subcommands({});
    std::string names;
    for (std::size_t i = 0; i < commands.size(); ++i)
        names += (i == 0                     ? ""
                  : i + 1 == commands.size() ? " and "
                                             : ", ") +
                 commands[i]->get_name();
    return names;
}

// One line for what CLI11 found wrong, with the command and option it concerns.
[[noreturn]] void explain(CLI::App &app, const CLI::ParseError &error, int argc, char **argv) {
    std::string command;
    for (int i = 1; i < argc && command.empty(); ++i)
        for (const CLI::App *sub : app.get_subcommands({}))
            if (sub->get_name() == argv[i]) command = argv[i];
    const std::string in = command.empty() ? "" : command + ": ";
    if (dynamic_cast<const CLI::RequiredError *>(&error) != nullptr && command.empty()) {
        for (int i = 1; i < argc; ++i)
            if (argv[i][0] != '-')
                usage_error("", std::string("unknown command '") + argv[i] +
                                    "'; the commands are " + command_names(app));
        usage_error("", "no command given; the commands are " + command_names(app));
    }
    CLI::App *own = command.empty() ? &app : app.get_subcommand(command);
    auto option_named = [&](const std::string &name) {
        CLI::Option *option = own->get_option_no_throw(name);
        return option != nullptr ? option : app.get_option_no_throw(name);
    };
    if (dynamic_cast<const CLI::ExtrasError *>(&error) != nullptr) {
        for (int i = 1; i < argc; ++i) {
            const std::string arg = argv[i];
            if (arg == command) continue;
            if (arg.size() < 2 || arg[0] != '-') {
                usage_error(command, in + "unexpected argument '" + arg + "'");
            }
            const std::string name = arg.substr(0, arg.find('='));
            const CLI::Option *known = option_named(name);
            if (known != nullptr) {
                // Its value, if it takes one, is not the unexpected word.
                if (known->get_expected_max() > 0 && arg.find('=') == std::string::npos) ++i;
                continue;
            }
            for (const CLI::App *other : app.get_subcommands({}))
                if (other != own && other->get_option_no_throw(name) != nullptr)
                    usage_error(command, subject(command, name) + ": not an option of " +
                                             (command.empty() ? "aceops" : command) +
                                             " (it is one of " + other->get_name() + ")");
            usage_error(command, in + "unknown option " + name);
        }
    }
    const std::string what = error.what();
    if (dynamic_cast<const CLI::ArgumentMismatch *>(&error) != nullptr) {
        const std::string name = what.substr(0, what.find(':'));
        CLI::Option *option = option_named(name);
        usage_error(command, subject(command, name) + " needs a value" +
                                 (option != nullptr ? ": " + aceops::tool::rule_of(*option) : ""));
    }
    if (dynamic_cast<const CLI::ValidationError *>(&error) != nullptr) {
        // "--order: takes a whole number from 0 to 15, not 'abc'"
        const auto colon = what.find(": ");
        if (colon != std::string::npos)
            usage_error(command,
                        subject(command, what.substr(0, colon)) + " " + what.substr(colon + 2));
    }
    if (dynamic_cast<const CLI::ConversionError *>(&error) != nullptr) {
        // "Could not convert: --seed = -3"
        const std::string lead = "Could not convert: ";
        const auto equals = what.find(" = ");
        if (what.compare(0, lead.size(), lead) == 0 && equals != std::string::npos) {
            const std::string name = what.substr(lead.size(), equals - lead.size());
            CLI::Option *option = option_named(name);
            if (option != nullptr && option->get_expected_max() == 0)
                usage_error(command, subject(command, name) + " is a switch: give it alone, not '" +
                                         name + "=" + what.substr(equals + 3) + "'");
            if (option != nullptr)
                option_error(command, name, aceops::tool::rule_of(*option),
                             what.substr(equals + 3));
        }
    }
    usage_error(command, in + what);
}

// Per-command defaults for what was not given, then the checks CLI11 cannot
// make on one option alone.
void finish(Options &o, const CLI::App &command) {
    Config &c = o.config;
    const bool sweep = o.command == "sweep";
    // check and plan: levels 2..4 of an octree to level 4, no hybrid level unless asked.
    const bool method = o.command == "check" || o.command == "plan";
    if (command.count("--finest") == 0) c.finest_level = sweep || method ? 4 : 3;
    if (method &&
        (command.get_option_no_throw("--order") == nullptr || command.count("--order") == 0))
        c.order = 6;
    if (!o.levels.empty()) {
        const auto levels = aceops::tool::level_range(
            2, c.finest_level, std::to_string(c.finest_level) + " (the finest level)");
        if (!levels.accepts(o.levels)) option_error(o.command, "--levels", levels.words, o.levels);
        aceops::tool::read_levels(o.levels, c.first_level, c.last_level);
    } else if (method) {
        c.first_level = command.count("--fmm-level") ? c.fmm_level + 1 : 2;
        c.last_level = c.finest_level;
    } else {
        c.first_level = sweep ? c.finest_level - 1 : 2;
        c.last_level = sweep ? c.finest_level : 3;
    }
    if (command.count("--fmm-level") == 0) {
        c.fmm_level = method ? -1 : c.finest_level - 1;  // -1: no hybrid level
    } else if (c.fmm_level >= c.finest_level) {
        option_error(o.command, "--fmm-level",
                     "a level from 0 to " + std::to_string(c.finest_level - 1) +
                         ", coarser than the finest level (" + std::to_string(c.finest_level) + ")",
                     std::to_string(c.fmm_level));
    }
    if (command.count("--k") == 0) c.k = 2 * M_PI / (10 * c.box_edge);
    Config checked = c;
    if (method && c.fmm_level < 0) checked.fmm_level = 0;  // none
    const std::string problem = aceops::tool::validate(checked);
    if (!problem.empty()) usage_error(o.command, o.command + ": " + problem);
    if (method && c.fmm_level >= 0 && c.fmm_level != c.first_level - 1)
        option_error(o.command, "--fmm-level",
                     "the level just above the ACE levels (" + std::to_string(c.first_level - 1) +
                         " for --levels " + std::to_string(c.first_level) + ":" +
                         std::to_string(c.last_level) + "; for --fmm-level " +
                         std::to_string(c.fmm_level) + " give --levels " +
                         std::to_string(c.fmm_level + 1) + ":" + std::to_string(c.last_level) + ")",
                     std::to_string(c.fmm_level));
}

// ---- reporting -----------------------------------------------------------

std::string megabytes(uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(bytes) / 1048576.0);
    return text;
}

// A non-finite figure is null, with the reason beside it.
void figure(json &j, const std::string &name, double value) {
    if (std::isfinite(value)) {
        j[name] = value;
    } else {
        j[name] = nullptr;
        j[name + "_reason"] = std::string(std::isnan(value) ? "NaN" : "infinite") +
                              ": the stored operators hold values outside the float range "
                              "(see the library's message on standard error)";
    }
}

bool accurate(const Result &r) {
    return std::isfinite(r.far_field_error) && r.far_field_error <= far_field_limit;
}

// Empty when the far field is accurate; otherwise why it is not and what to
// change. A sweep points at its own lowest accurate order (0: none).
std::string accuracy_warning(const Options &o, const Config &c, const Result &r,
                             int lowest_accurate) {
    if (accurate(r)) return "";
    const bool sweep = o.command == "sweep";
    std::string higher = "raise --order ('aceops sweep' shows the error against the order)";
    if (sweep && lowest_accurate > c.order)
        higher =
            "order " + std::to_string(lowest_accurate) + " is the lowest of this sweep within 1e-2";
    else if (sweep && o.max_order < 15)
        higher = "no order of this sweep is within 1e-2: raise --max-order";
    else if (sweep)
        higher = "no order up to 15 is within 1e-2: lower --k or use finer --levels";
    const double ke = c.k * r.far_field_level_edge;
    char text[512];
    if (!std::isfinite(r.far_field_error)) {
        std::snprintf(text, sizeof text,
                      "order %d: the far-field error is not finite: single precision overflowed "
                      "in the stored operators; keep --box-edge near 1 in your length unit, or "
                      "%s",
                      c.order, sweep ? "use a lower order" : "lower --order");
    } else if (ke > c.order) {
        std::snprintf(text, sizeof text,
                      "order %d: far-field error %.1e is above 1e-2: k times the edge of level "
                      "%d is %.3g, beyond where an expansion of order %d converges; lower --k or "
                      "use finer --levels; %s",
                      c.order, r.far_field_error, r.far_field_level, ke, c.order, higher.c_str());
    } else {
        std::snprintf(text, sizeof text,
                      "order %d: far-field error %.1e is above 1e-2 (k times the edge of level %d "
                      "is %.3g): the order is too low for this accuracy; %s",
                      c.order, r.far_field_error, r.far_field_level, ke, higher.c_str());
    }
    return text;
}

json configuration_json(const Config &c) {
    return {{"finest_level", c.finest_level},
            {"first_level", c.first_level},
            {"last_level", c.last_level},
            {"near_width", c.near_width},
            {"k", c.k},
            {"box_edge", c.box_edge},
            {"fmm_level", c.fmm_level},
            {"seed", c.seed}};
}

json run_json(const Config &c, const Result &r, uint64_t predicted, const std::string &warning) {
    json j = {{"order", c.order},
              {"term_count", r.term_count},
              {"direction_count", r.directions},
              {"theta_count", c.theta_count},
              {"phi_count", c.phi_count}};
    json components = json::array();
    for (const auto &component : r.components)
        components.push_back(
            {{"name", component.name}, {"shape", component.shape}, {"bytes", component.bytes}});
    j["components"] = components;
    j["component_bytes"] = r.component_bytes;
    j["predicted_bytes"] = predicted;
    j["runtime_counts"] = r.runtime_counts;
    j["runtime_bytes"] = r.runtime_bytes;
    j["runtime_blocks"] = r.runtime_blocks;
    j["ace_setup_seconds"] = r.ace_setup_seconds;
    j["ace_release_seconds"] = r.ace_release_seconds;
    j["fmm_setup_seconds"] = r.fmm_setup_seconds;
    j["fmm_release_seconds"] = r.fmm_release_seconds;
    j["far_field_path"] = r.far_field_path;
    figure(j, "far_field_error", r.far_field_error);
    figure(j, "translation_error", r.translation_error);
    figure(j, "wave_error", r.wave_error);
    j["k_times_level_edge"] = c.k * r.far_field_level_edge;
    j["accuracy_warning"] = warning.empty() ? json(nullptr) : json(warning);
    j["live_after_release"] = r.live_after_release;
    j["refused_releases"] = r.refused_releases;
    return j;
}

void print_demo(const std::string &library, const Config &c, const Result &r, uint64_t predicted,
                const std::string &warning) {
    std::printf("aceops demo: uniform octree of levels 0..%d, box edge %g at level %d, k = %.4g\n",
                c.finest_level, c.box_edge, c.finest_level, c.k);
    std::printf(
        "ACE levels %d..%d, order P = %d (term count %d), near width %d; FMM level %d, direction "
        "count %d (%d x %d)\n",
        c.first_level, c.last_level, c.order, r.term_count, c.near_width, c.fmm_level, r.directions,
        c.theta_count, c.phi_count);
    std::printf("library %s\n\n", library.c_str());
    std::printf("%-24s %-28s %14s\n", "component", "shape", "MiB");
    for (const auto &component : r.components)
        std::printf("%-24s %-28s %14s\n", component.name.c_str(), component.shape.c_str(),
                    megabytes(component.bytes).c_str());
    std::printf("%-24s %-28s %14s\n", "total of the above", "",
                megabytes(r.component_bytes).c_str());
    std::printf("%-24s %-28s %14s\n", "predicted before set-up", "", megabytes(predicted).c_str());
    if (r.runtime_counts)
        std::printf("%-24s %-28s %14s\n", "held by the run time",
                    (std::to_string(r.runtime_blocks) + " blocks").c_str(),
                    megabytes(r.runtime_bytes).c_str());
    std::printf("\n%-52s %14s\n", "time", "seconds");
    std::printf("%-52s %14.4f\n", "ACE_ALGORITHM_1 (set-up)", r.ace_setup_seconds);
    std::printf("%-52s %14.4f\n", "ACE_ALGORITHM_3_1 (release)", r.ace_release_seconds);
    std::printf("%-52s %14.4f\n", "FMM_ACE_ALGORITHM_1 (set-up)", r.fmm_setup_seconds);
    std::printf("%-52s %14.4f\n", "FMM_ACE_ALGORITHM_3 (release)", r.fmm_release_seconds);
    std::printf("\n%-52s %14s\n", "accuracy (relative to the direct sum)", "error");
    std::printf("%-52s %14.3e\n", "far field through the operators", r.far_field_error);
    std::printf("  (%s; k times the edge of level %d: %.3g)\n", r.far_field_path.c_str(),
                r.far_field_level, c.k * r.far_field_level_edge);
    std::printf(
        "%-52s %14.3e\n",
        ("far field through translations(" + std::to_string(c.last_level) + ") alone").c_str(),
        r.translation_error);
    std::printf("%-52s %14.3e\n", "plane-wave tables vs exact exponentials", r.wave_error);
    if (!warning.empty()) std::printf("  warning: %s\n", warning.c_str());
    if (r.runtime_counts)
        std::printf("\nrelease returned every block: %s (%llu live, %llu refused)\n",
                    r.live_after_release == 0 && r.refused_releases == 0 ? "yes" : "NO",
                    static_cast<unsigned long long>(r.live_after_release),
                    static_cast<unsigned long long>(r.refused_releases));
    else
        std::printf(
            "\nthe host's own run time serves the library: block counts are not available\n");
}

bool returned_everything(const Result &r) {
    return !r.runtime_counts || (r.live_after_release == 0 && r.refused_releases == 0);
}

// Runs aceops-plot, beside the tool, on the sweep's JSON. Returns why it drew
// nothing, in its own words, or an empty string once the PNG is written.
std::string draw(const json &document, const std::string &png) {
    const std::string script = aceops::tool::executable_directory() + "/aceops-plot";
    if (access(script.c_str(), X_OK) != 0)
        return "aceops-plot is not beside the tool (" + script + "); reinstall aceops";
    char name[] = "/tmp/aceops-sweep-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) return std::string("cannot make a file in /tmp: ") + std::strerror(errno);
    close(fd);
    std::ofstream(name) << document.dump() << '\n';

    // Its standard error comes back through a pipe, to be said in our line.
    int channel[2];
    if (pipe(channel) != 0) {
        std::remove(name);
        return std::string("cannot make a pipe: ") + std::strerror(errno);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, channel[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, channel[0]);
    posix_spawn_file_actions_addclose(&actions, channel[1]);
    std::string input = name;
    std::vector<char *> args = {const_cast<char *>(script.c_str()), const_cast<char *>("--input"),
                                input.data(), const_cast<char *>(png.c_str()), nullptr};
    pid_t child = 0;
    const int spawned =
        posix_spawn(&child, script.c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(channel[1]);
    std::string said;
    char buffer[4096];
    for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) != 0;)
        if (n > 0)
            said.append(buffer, static_cast<std::size_t>(n));
        else if (errno != EINTR)
            break;
    close(channel[0]);
    int status = -1;
    if (spawned == 0) waitpid(child, &status, 0);
    std::remove(name);
    if (spawned != 0)
        return "cannot run " + script + ": " + std::strerror(spawned) +
               " (it needs /usr/bin/python3 with matplotlib: apt-get install python3-matplotlib)";
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
    // Its last line says why, as "aceops-plot: <reason>".
    while (!said.empty() && said.back() == '\n') said.pop_back();
    said = said.substr(said.find_last_of('\n') + 1);
    const std::string lead = "aceops-plot: ";
    if (said.compare(0, lead.size(), lead) == 0) said.erase(0, lead.size());
    if (!said.empty()) return said;
    return WIFSIGNALED(status)
               ? "aceops-plot was ended by signal " + std::to_string(WTERMSIG(status))
               : "aceops-plot failed with status " + std::to_string(WEXITSTATUS(status)) +
                     " and said nothing";
}

// ---- the commands ----------------------------------------------------------

// --library, else $ACEOPS_LIBRARY, else the library beside the tool.
std::string library_to_load(const Options &o) {
    if (!o.library.empty()) return o.library;
    if (const char *env = std::getenv("ACEOPS_LIBRARY")) return env;
    return aceops::tool::default_library();
}

// The library the options name, and its path; a LoadError also says who
// named it and what to do.
aceops::tool::Library load(const Options &o, std::string &path) {
    try {
        path = library_to_load(o);
        return aceops::tool::load_library(path);
    } catch (const aceops::tool::LoadError &error) {
        const std::string source = !o.library.empty()              ? ", named by --library"
                                   : std::getenv("ACEOPS_LIBRARY") ? ", named by $ACEOPS_LIBRARY"
                                                                   : " beside the tool";
        throw aceops::tool::LoadError(error.path + source,
                                      error.reason +
                                          "; name a libaceops.so.0 with --library or "
                                          "$ACEOPS_LIBRARY");
    }
}

// Loads the library and runs every configuration; `document` collects the JSON.
int run_loaded(const Options &o, const UniformOctree &tree, const std::vector<Config> &configs,
               const std::vector<uint64_t> &predicted, json &document) {
    const bool sweep = o.command == "sweep";
    std::string library_path;
    const auto library = load(o, library_path);
    document["library"] = library_path;

    const bool terminal = isatty(fileno(stderr)) != 0;
    if (sweep && !o.json)
        std::printf(
            "aceops sweep: levels %d..%d of a uniform octree to level %d, k = %.4f, near width "
            "%d\n\n"
            "%3s %6s %12s %12s %12s %15s %14s %14s\n",
            o.config.first_level, o.config.last_level, o.config.finest_level, o.config.k,
            o.config.near_width, "P", "terms", "set-up s", "release s", "MiB", "far field",
            "translation", "plane waves");
    bool clean = true;
    std::vector<Result> results;
    for (const Config &c : configs) {
        if (terminal && c.order >= 10)
            std::fprintf(stderr, "aceops: setting up order %d ...\r", c.order);
        const Result r = aceops::tool::run(library, tree, c, sweep ? o.repetitions : 1);
        if (terminal && c.order >= 10) std::fprintf(stderr, "%40s\r", "");
        clean = clean && returned_everything(r);
        results.push_back(r);
        if (o.json || !sweep) continue;
        std::printf("%3d %6d %12.4f %12.4f %12s %14.3e%s %14.3e %14.3e\n", c.order, r.term_count,
                    r.ace_setup_seconds + r.fmm_setup_seconds,
                    r.ace_release_seconds + r.fmm_release_seconds,
                    megabytes(r.runtime_counts ? r.runtime_bytes : r.component_bytes).c_str(),
                    r.far_field_error, accurate(r) ? " " : "!", r.translation_error, r.wave_error);
        std::fflush(stdout);
    }
    int lowest_accurate = 0;
    for (std::size_t i = results.size(); i-- > 0;)
        if (accurate(results[i])) lowest_accurate = configs[i].order;
    std::vector<std::string> warnings;
    for (std::size_t i = 0; i < configs.size(); ++i) {
        const std::string warning = accuracy_warning(o, configs[i], results[i], lowest_accurate);
        if (!warning.empty()) warnings.push_back(warning);
        document["runs"].push_back(run_json(configs[i], results[i], predicted[i], warning));
        if (!o.json && !sweep)
            print_demo(library_path, configs[i], results[i], predicted[i], warning);
    }
    if (sweep && !o.json && !warnings.empty())
        std::printf("\n! far-field error above 1e-2 (details on standard error)\n");
    if (o.json) std::printf("%s\n", document.dump(2).c_str());
    for (const auto &warning : warnings)
        std::fprintf(stderr, "aceops: %s: %s\n", o.command.c_str(), warning.c_str());
    if (!o.plot.empty()) {
        const std::string why = draw(document, o.plot);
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

int run_orders(const Options &o, const std::vector<int> &orders) {
    const UniformOctree tree(o.config.finest_level, o.config.box_edge, o.config.near_width);

    // Refuse before anything is allocated when a set-up would not fit.
    std::vector<Config> configs;
    std::vector<uint64_t> predicted;
    for (int p : orders) {
        Config c = o.config;
        c.order = p;
        configs.push_back(aceops::tool::with_nodes(c));
        predicted.push_back(aceops::tool::predicted_setup_bytes(tree, configs.back()));
    }
    const auto given = aceops::tool::parse_size(o.max_memory);
    const auto limit = o.max_memory.empty() ? aceops::tool::available_memory() : given;
    const std::string limit_source = o.max_memory.empty() ? "MemAvailable" : "--max-memory";

    json document = {{"command", o.command}, {"version", version}};
    document["configuration"] = configuration_json(o.config);
    if (o.command == "sweep") document["repetitions"] = o.repetitions;
    document["memory_limit_bytes"] = limit ? json(*limit) : json(nullptr);
    document["memory_limit_source"] = limit ? json(limit_source) : json(nullptr);
    document["runs"] = json::array();
    for (std::size_t i = 0; i < configs.size(); ++i) {
        if (!limit || predicted[i] <= *limit) continue;
        const uint64_t gib = (predicted[i] >> 30) + 1;
        const std::string reason =
            "the set-up of order " + std::to_string(configs[i].order) + " would ask for " +
            aceops::tool::human_bytes(predicted[i]) + ", more than the " +
            aceops::tool::human_bytes(*limit) + " allowed (" + limit_source +
            "); choose a smaller order, fewer levels or a smaller near width, or allow it with "
            "--max-memory " +
            std::to_string(gib) + "G";
        if (o.json) {
            document["refused"] = {
                {"order", configs[i].order}, {"predicted_bytes", predicted[i]}, {"reason", reason}};
            document["runs"] = json::array();
            std::printf("%s\n", document.dump(2).c_str());
        }
        std::fprintf(stderr, "aceops: %s: %s\n", o.command.c_str(), reason.c_str());
        return exit_refused;
    }

    try {
        return run_loaded(o, tree, configs, predicted, document);
    } catch (const std::exception &error) {
        if (o.json) {
            document["error"] = error.what();
            std::printf("%s\n", document.dump(2).c_str());
        }
        throw;
    }
}

int run_bench(const Options &o) {
    aceops::tool::Library library;
    std::vector<aceops::tool::BenchRow> rows;
    std::string path;
    try {
        library = load(o, path);
        rows = aceops::tool::run_bench(library, o.bench);
    } catch (const std::exception &error) {
        if (o.json)
            std::printf("%s\n", json({{"command", "bench"},
                                      {"version", version},
                                      {"library", path.empty() ? json(nullptr) : json(path)},
                                      {"error", error.what()}})
                                    .dump(2)
                                    .c_str());
        throw;
    }
    if (o.json) {
        json document = {{"command", "bench"}, {"version", version}, {"library", path}};
        document["configuration"] = {{"levels", "3..5 of a uniform octree to level 5"},
                                     {"near_width", 1},
                                     {"k", aceops::tool::bench_k},
                                     {"box_edge", 1.0},
                                     {"repetitions", o.bench.repetitions}};
        document["rows"] = json::array();
        for (const auto &r : rows)
            document["rows"].push_back({{"configuration", r.configuration},
                                        {"order", r.order},
                                        {"near_width", r.near_width},
                                        {"translations", r.translations},
                                        {"levels", r.levels},
                                        {"bytes", r.bytes},
                                        {"threads", r.threads},
                                        {"setup_one_seconds", r.setup_one},
                                        {"setup_many_seconds", r.setup_many},
                                        {"write_one_seconds", r.write_one},
                                        {"write_many_seconds", r.write_many},
                                        {"ratio_one", r.ratio_one()},
                                        {"ratio_many", r.ratio_many()},
                                        {"speedup", r.speedup()}});
        if (!rows.empty())
            for (auto &row : document["rows"])
                if (row["levels"].get<int>() > 0)
                    row["setup_one_seconds_per_translation"] =
                        row["setup_one_seconds"].get<double>() /
                        (row["levels"].get<double>() * row["translations"].get<double>());
        std::printf("%s\n", document.dump(2).c_str());
        return exit_ok;
    }
    const int many = rows.empty() ? 1 : rows.front().threads;
    std::printf(
        "aceops bench: ACE levels 3..5 of a uniform octree to level 5 (near width 1, no items), "
        "ACE pairs its level 2 (which lists its pairs), FMM-ACE its level 4; k = %.2f, box edge "
        "1; medians of %d; 'write' is the same bytes written once into fresh blocks\n\n",
        aceops::tool::bench_k, o.bench.repetitions);
    std::printf("%-9s %3s %2s %6s %10s | %9s %9s %6s %8s | %9s %9s %6s | %8s\n", "", "P", "M", "V",
                "output MB", "set-up", "write", "ratio", "us/tr", "set-up", "write", "ratio",
                "speed-up");
    std::printf("%-9s %3s %2s %6s %10s | %35s | %26s |\n", "", "", "", "", "", "1 thread, ms",
                (std::to_string(many) + " threads, ms").c_str());
    for (const auto &r : rows) {
        const bool ace = r.levels > 0;
        char per[16] = "-";
        if (ace) std::snprintf(per, sizeof per, "%.2f", 1e6 * r.per_translation());
        std::printf(
            "%-9s %3d %2s %6lld %10.1f | %9.2f %9.2f %6.2f %8s | %9.2f %9.2f %6.2f | %8.2f\n",
            r.configuration.c_str(), r.order, ace ? std::to_string(r.near_width).c_str() : "-",
            static_cast<long long>(r.translations), static_cast<double>(r.bytes) / 1e6,
            1e3 * r.setup_one, 1e3 * r.write_one, r.ratio_one(), per, 1e3 * r.setup_many,
            1e3 * r.write_many, r.ratio_many(), r.speedup());
    }
    std::printf(
        "\nV: translations per level (ACE), directions (FMM-ACE); us/tr: one thread's set-up "
        "per translation\n");
    return exit_ok;
}

}  // namespace

// check and plan: the method's own evaluation, through the library. A
// failure after the options were read is still JSON under --json.
int run_method(const Options &o) {
    try {
        std::string path;
        const auto library = load(o, path);
        return o.command == "check"
                   ? aceops::tool::run_check(library, path, o.config, o.method, o.json, o.strict,
                                             o.max_memory)
                   : aceops::tool::run_plan(library, path, o.config, o.method, o.json);
    } catch (const std::exception &error) {
        if (o.json)
            std::printf("%s\n",
                        json({{"command", o.command}, {"error", error.what()}}).dump(2).c_str());
        throw;
    }
}

int main(int argc, char **argv) {
    Options o;
    CLI::App app{
        "aceops: set up and release libaceops operators on a uniform octree, as a host does, "
        "and report what was built, its cost and its accuracy.\n"
        "Exit status: 0 done, 1 failed (a block not returned, a plot not drawn), 2 bad command "
        "line, 3 refused for memory, 4 inaccurate under --strict, 5 the library cannot be "
        "loaded.",
        "aceops"};
    app.set_version_flag("--version", "aceops " + version);
    app.require_subcommand(1);
    app.fallthrough();
    follows(app.add_option("--library", o.library,
                           "libaceops.so.0 to load (default $ACEOPS_LIBRARY, else the library "
                           "installed or built beside this tool)")
                ->type_name("FILE"),
            aceops::tool::file_name("the file name of a libaceops.so.0"));
    app.add_flag("--json", o.json, "machine-readable output (JSON) on standard output");
    add_demo(app, o);
    add_sweep(app, o);
    add_bench(app, o);
    add_check(app, o);
    add_plan(app, o);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion &e) {
        return app.exit(e);
    } catch (const CLI::ParseError &e) {
        explain(app, e, argc, argv);
    }
    const CLI::App *command = app.get_subcommands().front();
    o.command = command->get_name();
    try {
        if (o.command == "bench") return run_bench(o);
        finish(o, *command);
        if (o.command == "check" || o.command == "plan") return run_method(o);
        std::vector<int> orders;
        if (o.command == "demo") {
            orders.push_back(o.config.order);
        } else {
            for (int p = 1; p <= o.max_order; ++p) orders.push_back(p);
        }
        return run_orders(o, orders);
    } catch (const aceops::tool::LoadError &error) {
        std::fprintf(stderr, "aceops: %s: %s\n", o.command.c_str(), error.what());
        return exit_no_library;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "aceops: %s: %s\n", o.command.c_str(), error.what());
        return exit_failed;
    }
}
