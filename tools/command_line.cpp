#include "command_line.h"

#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "exit_status.h"
#include "option_rules.h"
#include "plan.h"
#include "point_file.h"
#include "version.h"

namespace aceops::tool {

namespace {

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
    usage_error(command, subject(command, option) + " " + breaks(rule, value));
}

// The options that shape the configuration, common to the commands.
void add_configuration(CLI::App &command, Options &o) {
    Config &c = o.config;
    follows(command
                .add_option(
                    "--levels", o.levels,
                    "ACE level range F:L, 2 <= F <= L <= the finest level (demo 2:3, sweep 3:4, "
                    "check and plan 2:finest)")
                ->type_name("F:L"),
            level_range(2, 5, "the finest level"));
    follows(
        command.add_option("--finest", c.finest_level,
                           "finest level of the octree, 2..5 (demo 3; sweep, check and plan 4)"),
        whole_number(2, 5));
    follows(command.add_option("--near-width", c.near_width, "near width, 0..2 (default 1)"),
            whole_number(0, 2));
    follows(command.add_option("--box-edge", c.box_edge,
                               "edge of a finest box, a positive finite length in the length unit "
                               "of k (default 1; check and plan with a point file: the root box "
                               "fitted to the points)"),
            positive_length());
    follows(command.add_option("--k", c.k,
                               "wavenumber, finite and at least 0, per unit of length (default 2 "
                               "pi / (10 box edges): the finest box is a tenth of a wavelength)"),
            finite_non_negative("a finite wavenumber of at least 0, per unit of length"));
    follows(command.add_option("--fmm-level", c.fmm_level,
                               "level of the plane-wave tables, 0..finest-1 (default finest - 1; "
                               "check and plan: none, and the ACE levels start below it)"),
            whole_number(0, 4, "a level from 0 to 4, coarser than the finest level"));
    follows(command.add_option("--theta", c.theta_count,
                               "polar (Gauss-Legendre) node count, 1..200; 0, the default, "
                               "chooses 2P+2 (at least 4; check: L + 1)"),
            whole_number(0, 200, "a whole number from 0 to 200 (0 chooses 2P+2)"));
    follows(command.add_option("--phi", c.phi_count,
                               "azimuth node count, 1..400; 0, the default, chooses twice the "
                               "polar count"),
            whole_number(0, 400, "a whole number from 0 to 400 (0 chooses twice the polar count)"));
    follows(command.add_option("--seed", c.seed,
                               "seed of the random sources and observers, 0..4294967295 "
                               "(default 1)"),
            whole_number(0, 4294967295LL));
    follows(command
                .add_option("--max-memory", o.max_memory,
                            "largest set-up allowed, a size such as 20G, 512M or 1000000 "
                            "(default: MemAvailable)")
                ->type_name("SIZE"),
            size_in_bytes());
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
            whole_number(0, 15));
}

void add_sweep(CLI::App &app, Options &o) {
    CLI::App *sweep =
        app.add_subcommand("sweep", "accuracy and cost against the order P = 1..--max-order");
    add_configuration(*sweep, o);
    follows(sweep->add_option("--max-order", o.max_order,
                              "largest order of the sweep, 1..15 (default 12)"),
            whole_number(1, 15));
    follows(sweep->add_option("--repetitions", o.repetitions,
                              "set-ups and releases per order, whose medians are the times "
                              "shown, 1..100 (default 5)"),
            whole_number(1, 100));
    follows(sweep
                ->add_option("--plot", o.plot,
                             "draw the error, the memory and the set-up time against P into "
                             "this PNG")
                ->type_name("FILE.png"),
            png_to_write());
}

void add_bench(CLI::App &app, Options &o) {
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
        "the method end to end on an octree of random points or of the host's own "
        "(--source-file, --observer-file): the field through every stored operator against the "
        "direct sum, per level, of the hybrid part and in total");
    check->footer(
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
    add_configuration(*check, o);
    add_tree_options(*check, o.method);
    add_check_options(*check, o.method, o.config);
}

void add_plan(CLI::App &app, Options &o) {
    CLI::App *plan = app.add_subcommand(
        "plan",
        "the smallest order P (and plane-wave degree L of a hybrid level) that meets --eps on a "
        "worst-case sample of every level holding pairs, with its memory and set-up time, on a "
        "uniform octree or on the octree of the host's own points (--source-file, "
        "--observer-file)");
    add_configuration(*plan, o);
    add_tree_options(*plan, o.method);
    add_plan_options(*plan, o.method);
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
    if (dynamic_cast<const CLI::ExcludesError *>(&error) != nullptr) {
        // "--source-file excludes --sources"
        const std::string word = " excludes ";
        const auto at = what.find(word);
        if (at != std::string::npos)
            usage_error(command, subject(command, what.substr(0, at)) + " and " +
                                     what.substr(at + word.size()) +
                                     " exclude each other: give one of them");
    }
    if (dynamic_cast<const CLI::ArgumentMismatch *>(&error) != nullptr) {
        const std::string name = what.substr(0, what.find(':'));
        CLI::Option *option = option_named(name);
        usage_error(command, subject(command, name) + " needs a value" +
                                 (option != nullptr ? ": " + rule_of(*option) : ""));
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
                option_error(command, name, rule_of(*option), what.substr(equals + 3));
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
        const auto levels =
            level_range(2, c.finest_level, std::to_string(c.finest_level) + " (the finest level)");
        if (!levels.accepts(o.levels)) option_error(o.command, "--levels", levels.words, o.levels);
        read_levels(o.levels, c.first_level, c.last_level);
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
    if (method) {
        o.method.root_level_given = command.count("--root-level") > 0;
        if (uses_files(o.method)) {
            if (command.count("--leaf-capacity") == 0) o.method.leaf_capacity = 12;
            try {
                place_own_points(c, o.method, command.count("--box-edge") > 0);
            } catch (const PointFileError &error) {
                usage_error(o.command, o.command + " " + error.what());
            } catch (const std::invalid_argument &error) {
                usage_error(o.command, o.command + ": " + error.what());
            }
        }
    }
    if (command.count("--k") == 0) c.k = 2 * M_PI / (10 * c.box_edge);
    Config checked = c;
    if (method && c.fmm_level < 0) checked.fmm_level = 0;  // none
    const std::string problem = validate(checked);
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

}  // namespace

std::optional<int> read_command_line(int argc, char **argv, Options &o) {
    CLI::App app{
        "aceops: set up and release libaceops operators on a uniform octree, as a host does, "
        "and report what was built, its cost and its accuracy.\n"
        "Exit status: 0 done, 1 failed (a block not returned, a plot not drawn), 2 bad command "
        "line or point file, 3 refused for memory, 4 inaccurate (under --strict; plan: no "
        "order meets --eps), 5 the library cannot be loaded.",
        "aceops"};
    app.set_version_flag("--version", "aceops " + version());
    app.require_subcommand(1);
    app.fallthrough();
    follows(app.add_option("--library", o.library,
                           "libaceops.so.0 to load (default $ACEOPS_LIBRARY, else the library "
                           "installed or built beside this tool)")
                ->type_name("FILE"),
            file_name("the file name of a libaceops.so.0"));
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
    // bench takes none of the configuration options that finish completes.
    if (o.command != "bench") finish(o, *command);
    return std::nullopt;
}

}  // namespace aceops::tool
