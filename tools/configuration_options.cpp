/*
 * Binds the shared command-line options to the fields of an Options, then completes them for each
 * command after parsing. add_configuration gives the valued options rules that depend on no other
 * option. The complete functions settle the finest level first, then the ACE levels and the hybrid
 * level, whose bounds depend on it, and call finish to derive the wavenumber and validate the
 * whole. A given option is told from a default by its count or, for --levels, by a non-empty
 * string.
 */
#include "configuration_options.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include "command.h"
#include "option_rules.h"
#include "point_file.h"

namespace aceops::tool {

namespace {

// "2..5"
std::string range(int low, int high) { return std::to_string(low) + ".." + std::to_string(high); }

// The command's name, for its messages.
std::string name_of(const Options &o) { return o.command->name; }

// Asks whether the option was given, not what the field holds: --finest 3 given to sweep is kept,
// though it equals the field's initial value.
void default_finest_level(Options &o, const CLI::App &command, int finest_level) {
    if (command.count("--finest") == 0) o.config.finest_level = finest_level;
}

// --levels, checked against the finest level and read; false when not given.
bool read_given_levels(Options &o) {
    Config &c = o.config;
    if (o.levels.empty()) return false;
    // The rule attached to --levels for parsing knows only the largest finest level, 5. Here the
    // bound is the finest level in use, so 3:5 together with --finest 4 is refused; the finest
    // level must be settled before this runs.
    const auto levels = level_range(coarsest_ace_level, c.finest_level,
                                    std::to_string(c.finest_level) + " (the finest level)");
    if (!levels.accepts(o.levels)) option_error(name_of(o), "--levels", levels.words, o.levels);
    read_levels(o.levels, c.first_level, c.last_level);
    return true;
}

// --fmm-level when given: coarser than the finest level. Not given: `none`.
void read_hybrid_level(Options &o, const CLI::App &command, int none) {
    Config &c = o.config;
    if (command.count("--fmm-level") == 0) {
        // The default goes unchecked: callers pass finest - 1, which is in range, or -1, which
        // stands for no hybrid level.
        c.fmm_level = none;
    } else if (c.fmm_level >= c.finest_level) {
        option_error(name_of(o), "--fmm-level",
                     "a level from 0 to " + std::to_string(c.finest_level - 1) +
                         ", coarser than the finest level (" + std::to_string(c.finest_level) + ")",
                     std::to_string(c.fmm_level));
    }
}

// The finest box a tenth of a wavelength unless --k is given; then the
// whole configuration checked (without a hybrid level: as if at level 0).
void finish(Options &o, const CLI::App &command, bool no_hybrid_level) {
    Config &c = o.config;
    // Uses the box edge as it now stands, so this runs after anything that may change it: an edge
    // of 1 gives k about 0.628, an edge of 2 about 0.314.
    if (command.count("--k") == 0) c.k = 2 * M_PI / (10 * c.box_edge);
    // validate refuses a negative fmm_level, so the -1 for no hybrid level is replaced in a copy
    // and stays in o.config.
    Config checked = c;
    if (no_hybrid_level) checked.fmm_level = 0;
    const std::string problem = validate(checked);
    if (!problem.empty()) usage_error(name_of(o), name_of(o) + ": " + problem);
}

}  // namespace

// The options write into o while the command line is parsed, after this function has returned, so
// o must stay alive and in place until then.
void add_configuration(CLI::App &command, Options &o) {
    Config &c = o.config;
    follows(command
                .add_option("--levels", o.levels,
                            "ACE level range F:L, " + std::to_string(coarsest_ace_level) +
                                " <= F <= L <= the finest level (demo 2:3, sweep 3:4, check and "
                                "plan 2:finest)")
                ->type_name("F:L"),
            level_range(coarsest_ace_level, largest_finest_level, "the finest level"));
    follows(command.add_option("--finest", c.finest_level,
                               "finest level of the octree, " +
                                   range(smallest_finest_level, largest_finest_level) +
                                   " (demo 3; sweep, check and plan 4)"),
            whole_number(smallest_finest_level, largest_finest_level));
    follows(command.add_option("--near-width", c.near_width,
                               "near width, " + range(0, largest_near_width) + " (default 1)"),
            whole_number(0, largest_near_width));
    follows(command.add_option("--box-edge", c.box_edge,
                               "edge of a finest box, a positive finite length in the length unit "
                               "of k (default 1; check and plan with a point file: the root box "
                               "fitted to the points)"),
            positive_length());
    follows(command.add_option("--k", c.k,
                               "wavenumber, finite and at least 0, per unit of length (default 2 "
                               "pi / (10 box edges): the finest box is a tenth of a wavelength)"),
            finite_non_negative("a finite wavenumber of at least 0, per unit of length"));
    // The limit here is 4, one below the largest finest level; read_hybrid_level tightens it to
    // the finest level in use.
    follows(command.add_option("--fmm-level", c.fmm_level,
                               "level of the plane-wave tables, 0..finest-1 (default finest - 1; "
                               "check and plan: none, and the ACE levels start below it)"),
            whole_number(0, largest_finest_level - 1,
                         "a level from 0 to " + std::to_string(largest_finest_level - 1) +
                             ", coarser than the finest level"));
    const std::string thetas = std::to_string(largest_theta_count);
    follows(command.add_option("--theta", c.theta_count,
                               "polar (Gauss-Legendre) node count, 1.." + thetas +
                                   "; 0, the default, chooses 2P+2 (at least 4; check: L + 1)"),
            whole_number(0, largest_theta_count,
                         "a whole number from 0 to " + thetas + " (0 chooses 2P+2)"));
    const std::string phis = std::to_string(largest_phi_count);
    follows(
        command.add_option(
            "--phi", c.phi_count,
            "azimuth node count, 1.." + phis + "; 0, the default, chooses twice the polar count"),
        whole_number(0, largest_phi_count,
                     "a whole number from 0 to " + phis + " (0 chooses twice the polar count)"));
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

// The default range is 2:3 whatever the finest level, but the hybrid level follows it: --finest 4
// alone gives levels 2:3 and hybrid level 3.
void complete_demo(Options &o, const CLI::App &command) {
    Config &c = o.config;
    default_finest_level(o, command, 3);
    if (!read_given_levels(o)) c.first_level = 2, c.last_level = 3;
    read_hybrid_level(o, command, c.finest_level - 1);
    finish(o, command, false);
}

// Both defaults follow the finest level: --finest 5 alone gives levels 4:5 and hybrid level 4.
void complete_sweep(Options &o, const CLI::App &command) {
    Config &c = o.config;
    default_finest_level(o, command, 4);
    if (!read_given_levels(o)) c.first_level = c.finest_level - 1, c.last_level = c.finest_level;
    read_hybrid_level(o, command, c.finest_level - 1);
    finish(o, command, false);
}

void complete_method(Options &o, const CLI::App &command) {
    Config &c = o.config;
    const std::string name = name_of(o);
    default_finest_level(o, command, 4);
    // plan takes no --order: it finds one.
    if (command.get_option_no_throw("--order") == nullptr || command.count("--order") == 0)
        c.order = 6;
    // Config starts fmm_level at 2, so the count decides whether it was asked for. With finest
    // level 4, --fmm-level 2 gives levels 3:4 and its absence gives 2:4. A level too fine for the
    // octree is refused just below by read_hybrid_level.
    if (!read_given_levels(o)) {
        c.first_level = command.count("--fmm-level") ? c.fmm_level + 1 : coarsest_ace_level;
        c.last_level = c.finest_level;
    }
    read_hybrid_level(o, command, -1);  // -1: no hybrid level
    // place_own_points gets the method but not the parsed command, so whether the option was given
    // is recorded here.
    o.method.root_level_given = command.count("--root-level") > 0;
    if (uses_files(o.method)) {
        if (command.count("--leaf-capacity") == 0) o.method.leaf_capacity = 12;
        try {
            // Comes before finish so that the default wavenumber and the checks use the
            // configuration as placement leaves it.
            place_own_points(c, o.method, command.count("--box-edge") > 0);
        } catch (const PointFileError &error) {
            usage_error(name, name + " " + error.what());
        } catch (const std::invalid_argument &error) {
            usage_error(name, name + ": " + error.what());
        }
    }
    finish(o, command, c.fmm_level < 0);
    // Matters when --levels and --fmm-level are both given, since otherwise first_level was
    // derived from fmm_level above. --levels 2:4 with --fmm-level 2 is refused, as the level just
    // above 2 is 1, and the message offers 3:4 instead.
    if (c.fmm_level >= 0 && c.fmm_level != c.first_level - 1)
        option_error(name, "--fmm-level",
                     "the level just above the ACE levels (" + std::to_string(c.first_level - 1) +
                         " for --levels " + std::to_string(c.first_level) + ":" +
                         std::to_string(c.last_level) + "; for --fmm-level " +
                         std::to_string(c.fmm_level) + " give --levels " +
                         std::to_string(c.fmm_level + 1) + ":" + std::to_string(c.last_level) + ")",
                     std::to_string(c.fmm_level));
}

}  // namespace aceops::tool
