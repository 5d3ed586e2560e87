/*
 * Runs the whole method on one configuration through the loaded library and reports how far its
 * field lies from the direct sum. The options become a MethodRun, whose predicted memory is held
 * against the limit before anything is set up. Set-up, evaluation, release and destruction then
 * follow in that order, with the run time's statistics read around them to tell what the operators
 * held and whether it all came back. The figures collect in a MethodReport, printed as JSON or as
 * text, and only after that is the exit status decided: failure first, then blocks not returned,
 * then accuracy.
 */
#include "check.h"

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "exit_status.h"
#include "measuring.h"
#include "memory.h"
#include "option_rules.h"

namespace aceops::tool {

namespace {

using json = nlohmann::ordered_json;

// The JSON report and the printed table both take their word from here, so they name a level
// alike. A kind outside the four cases reads "none".
const char *carried_by(int kind) {
    switch (kind) {
        case METHOD_LEVEL_DIRECT:
            return "direct";
        case METHOD_LEVEL_OFFSET:
            return "ACE offsets";
        case METHOD_LEVEL_PAIR_LIST:
            return "ACE pairs";
        case METHOD_LEVEL_HYBRID:
            return "plane waves";
        default:
            return "none";
    }
}

// A non-finite error is null, with the reason beside it.
void error_figure(json &j, const std::string &name, double value) {
    // The JSON library writes NaN and infinity as a bare null, which would leave a reader
    // guessing; the test here lets the reason go under a second key, such as "total_error_reason".
    if (std::isfinite(value)) {
        j[name] = value;
    } else {
        j[name] = nullptr;
        j[name + "_reason"] =
            "not finite: the stored operators hold values outside the float "
            "range (see the library's message on standard error)";
    }
}

// Builds the "run" object of the JSON document. Keys that do not apply are left out or null, so a
// reader has to test for them: the wave and direction counts and the hybrid error need a hybrid
// level, "missing" needs a missing store, and "runtime_bytes" needs a run time that counts.
json report_json(const Config &c, const MethodOptions &m, const MethodReport &r, uint64_t predicted,
                 uint64_t held, bool counted, bool returned) {
    json levels = json::array();
    for (int l = 0; l < r.levels; ++l) {
        // An edge doubles with each level above the finest: with box_edge 1 and finest_level 5,
        // level 3 gives ldexp(1, 2) = 4, and k = 0.63 then gives k_edge 2.52.
        json level = {{"level", l},
                      {"edge", std::ldexp(c.box_edge, c.finest_level - l)},
                      {"k_edge", c.k * std::ldexp(c.box_edge, c.finest_level - l)},
                      {"boxes", r.boxes[l]},
                      {"pairs", r.pairs[l]},
                      {"carried_by", carried_by(r.kind[l])}};
        // The test leans on the order of the enum's values: a kind numbered below
        // METHOD_LEVEL_OFFSET gets no error key at all. The printed table makes the same test, so
        // a new kind has to suit both.
        if (r.kind[l] >= METHOD_LEVEL_OFFSET) error_figure(level, "error", r.error[l]);
        levels.push_back(level);
    }
    // A negative fmm_level means no hybrid level and is written as null, not as the number. Both
    // branches of the choice are made json so that they share one type.
    json j = {{"order", m.order},
              {"first_level", m.first_level},
              {"last_level", m.last_level},
              {"fmm_level", m.fmm_level >= 0 ? json(m.fmm_level) : json(nullptr)}};
    if (m.fmm_level >= 0) {
        j["wave_degree"] = m.wave_degree;
        j["theta_count"] = m.theta_count;
        j["phi_count"] = m.phi_count;
    }
    j["root_level"] = m.root_level;
    j["pair_list_first"] = m.pair_list_first != 0;
    j["translations"] = translation_form(m);
    j["levels"] = levels;
    if (m.fmm_level >= 0) error_figure(j, "hybrid_error", r.hybrid_error);
    error_figure(j, "far_field_error", r.far_error);
    error_figure(j, "total_error", r.total_error);
    j["far_field_scale"] = r.far_scale;
    j["near_field_scale"] = r.near_scale;
    j["total_scale"] = r.total_scale;
    j["observers_evaluated"] = r.observers_evaluated;
    j["boxes_evaluated"] = r.boxes_evaluated;
    j["missing_stores"] = r.missing_stores;
    if (r.missing_stores) j["missing"] = r.missing;
    j["hybrid_only_boxes"] = r.hybrid_only_boxes;
    j["ace_setup_seconds"] = r.ace_setup_seconds;
    j["fmm_setup_seconds"] = r.fmm_setup_seconds;
    j["evaluation_seconds"] = r.evaluation_seconds;
    j["predicted_bytes"] = predicted;
    j["runtime_counts"] = counted;
    // The byte count comes from the run time's statistics, so without them there is no figure to
    // give.
    if (counted) j["runtime_bytes"] = held;
    // This is also true when nothing was counted, so it has to be read together with
    // "runtime_counts".
    j["returned_every_block"] = returned;
    return j;
}

// "1200 sources (points.txt)" or "8192 sources (uniform in the root box)"
std::string point_origin(const std::string &file, int count, const char *what) {
    // An empty file name is what marks a generated point set; the count is printed as it was
    // given, whichever the origin.
    return std::to_string(count) + " " + what + " (" +
           (file.empty() ? std::string("uniform in the root box") : file) + ")";
}

// The same figures as report_json, laid out for a person. It goes to standard output, while
// run_check sends its complaints to standard error, so the two can be separated.
void print_report(const std::string &library, const Config &c, const CheckOptions &o,
                  const MethodOptions &m, const MethodReport &r, uint64_t predicted, uint64_t held,
                  bool counted, bool returned) {
    std::printf(
        "aceops check: levels %d..%d of an octree to level %d from %s and %s, k = %.4g, "
        "box edge %g, near width %d, P = %d",
        m.first_level, m.last_level, c.finest_level,
        point_origin(o.own.source_file, o.sources, "sources").c_str(),
        point_origin(o.own.observer_file, o.observers, "observers").c_str(), c.k, c.box_edge,
        c.near_width, m.order);
    // Continues the line begun above, which is why its newline is printed on its own afterwards.
    if (m.fmm_level >= 0)
        std::printf("; hybrid level %d, L = %d, %d x %d directions", m.fmm_level, m.wave_degree,
                    m.theta_count, m.phi_count);
    std::printf("\n");
    // Seventeen significant digits are enough to read a double back exactly, so the root box can
    // be reproduced from this line.
    if (uses_files(o))
        std::printf(
            "root box: corner (%.17g, %.17g, %.17g) of the files' coordinates, edge %.17g\n",
            o.own.corner[0], o.own.corner[1], o.own.corner[2],
            std::ldexp(c.box_edge, c.finest_level));
    std::printf("translations: %s\nlibrary %s\n\n", translation_form(m).c_str(), library.c_str());
    // The column widths here and in the rows below have to change together.
    std::printf("%5s %9s %8s %7s %8s  %-12s %10s\n", "level", "edge", "k*edge", "boxes", "pairs",
                "carried by", "error");
    for (int l = 0; l < r.levels; ++l) {
        const double e = std::ldexp(c.box_edge, c.finest_level - l);
        std::printf("%5d %9.4g %8.3g %7lld %8lld  %-12s", l, e, c.k * e,
                    static_cast<long long>(r.boxes[l]), static_cast<long long>(r.pairs[l]),
                    carried_by(r.kind[l]));
        // The row was left open after "carried by"; both branches end it, with or without an error
        // figure.
        if (r.kind[l] >= METHOD_LEVEL_OFFSET)
            std::printf(" %10.2e\n", r.error[l]);
        else
            std::printf("\n");
    }
    std::printf("\n%-44s %10s %14s\n", "relative to the direct sum", "error", "largest |u|");
    // The scale beside the error is the one of the hybrid level itself, so the index is used only
    // once fmm_level is known not to be negative.
    if (m.fmm_level >= 0)
        std::printf("%-44s %10.2e %14.4g\n",
                    ("hybrid part (level " + std::to_string(m.fmm_level) + ")").c_str(),
                    r.hybrid_error, r.scale[m.fmm_level]);
    std::printf("%-44s %10.2e %14.4g\n", "far field (every operator level)", r.far_error,
                r.far_scale);
    std::printf("%-44s %10s %14.4g\n", "near field (summed directly)", "exact", r.near_scale);
    std::printf("%-44s %10.2e %14.4g\n", "total, from the incoming stores", r.total_error,
                r.total_scale);
    std::printf(
        "  (at %d observers in %d sampled boxes: the largest |error| over them divided by the "
        "largest |u| of the same part; see 'aceops check --help')\n",
        r.observers_evaluated, r.boxes_evaluated);
    if (r.missing_stores) std::printf("  a store is missing: %s\n", r.missing);
    std::printf("\n%-44s %10.4f\n", "ACE_ALGORITHM_1 (set-up), seconds", r.ace_setup_seconds);
    if (m.fmm_level >= 0)
        std::printf("%-44s %10.4f\n", "FMM_ACE_ALGORITHM_1 (set-up), seconds", r.fmm_setup_seconds);
    std::printf("%-44s %10.4f\n", "evaluation, seconds", r.evaluation_seconds);
    std::printf("%-44s %10.1f\n", "predicted before set-up, MiB", predicted / 1048576.0);
    if (counted) std::printf("%-44s %10.1f\n", "held by the run time, MiB", held / 1048576.0);
    // counted is tested first because returned is true when there are no counts, and would
    // otherwise print a "yes" that nothing supports.
    std::printf("release returned every block: %s\n", !counted
                                                          ? "not known (the host's own run time)"
                                                      : returned ? "yes"
                                                                 : "NO");
}

}  // namespace

// The defaults named in the help texts are only text: nothing here assigns them, so a changed
// default has to be changed in both places. The order goes into the shared Config, the rest into
// CheckOptions.
void add_check_options(CLI::App &command, CheckOptions &o, Config &c) {
    follows(command.add_option("--order", c.order,
                               "expansion order P, 0.." +
                                   std::to_string(ACEOPS_LARGEST_VERIFIED_ORDER) + " (default 6)"),
            whole_number(0, ACEOPS_LARGEST_VERIFIED_ORDER));
    // CLI11 looks up an excluded option by name at once and throws if it is not declared yet, so
    // --source-file has to exist on the command before this runs. The same holds for --observers
    // and --observer-file.
    follows(command.add_option("--sources", o.sources,
                               "sources, uniform in the root box, 1..10000000 (default 8192)"),
            whole_number(1, 10000000))
        ->excludes("--source-file");
    follows(command.add_option("--observers", o.observers,
                               "observers, uniform in the root box, 1..10000000 (default 1024)"),
            whole_number(1, 10000000))
        ->excludes("--observer-file");
    // Zero is a valid value with a meaning of its own, so the rule carries its own wording to say
    // so.
    follows(command.add_option("--boxes", o.boxes,
                               "leaf boxes holding observers whose observers are evaluated, "
                               "evenly sampled, each through its own chain of incoming "
                               "expansions; 0 for every one (default 256)"),
            whole_number(0, 10000000, "a whole number from 0 to 10000000 (0: every box)"));
    follows(command.add_option("--wave-degree", o.wave_degree,
                               "L of the hybrid level's plane-wave translation, 0..199 (default "
                               "from k and the level's edge; --theta then defaults to L + 1, "
                               "--phi to 2 L + 2)"),
            whole_number(0, 199));
    follows(command.add_option("--tolerance", o.tolerance,
                               "--strict fails above this total error, a positive number "
                               "(default 1e-2)"),
            finite_positive("a positive finite error, such as 1e-4"));
}

// Returns the exit status. Once the MethodRun exists, each way out has to destroy it, and release
// comes before destroy once it has been set up.
int run_check(const Library &library, const std::string &path, const Config &c,
              const CheckOptions &o, bool as_json, bool strict, const std::string &max_memory) {
    const MethodOptions m = method_options(c, o);
    const PointSets points = points_of(c, o);
    const MethodPoints sources = points.sources(), observers = points.observers();
    // method_create puts its reason in this buffer when it returns null. There is then no run to
    // destroy, and the fault is reported as one of usage.
    char problem[256];
    MethodRun *run = method_create(&m, &sources, &observers, problem, sizeof problem);
    if (!run) {
        std::fprintf(stderr, "aceops: check: %s; see 'aceops check --help'\n", problem);
        return exit_usage;
    }
    const uint64_t predicted = method_predicted_bytes(run);
    const auto given = parse_size(max_memory);
    // Text given with --max-memory replaces the memory the system reports as available. If no
    // limit is known, the optional is empty and the run goes ahead unchecked.
    const auto limit = max_memory.empty() ? available_memory() : given;
    if (limit && predicted > *limit) {
        // The size suggested is the whole GiB of the prediction plus one, so it always exceeds it:
        // 5.5 GiB gives 5 + 1 = 6G, and exactly 4 GiB gives 5G.
        std::fprintf(stderr,
                     "aceops: check: the set-up would ask for %s, more than the %s allowed (%s); "
                     "choose a smaller order, fewer levels or a smaller near width, or allow it "
                     "with --max-memory %lluG\n",
                     human_bytes(predicted).c_str(), human_bytes(*limit).c_str(),
                     max_memory.empty() ? "MemAvailable" : "--max-memory",
                     static_cast<unsigned long long>((predicted >> 30) + 1));
        // A refusal still leaves a JSON document on standard output, so a program reading it need
        // not parse the message.
        if (as_json)
            std::printf("%s\n",
                        json({{"command", "check"}, {"refused", {{"predicted_bytes", predicted}}}})
                            .dump(2)
                            .c_str());
        // Nothing has been set up yet, so the run is destroyed without a release.
        method_destroy(run);
        return exit_refused;
    }
    // The method calls the library only through these pointers, taken from the one that was
    // loaded, and times itself with the clock passed beside them.
    const MethodEntryPoints entry = {library.ace_setup, library.ace_release, library.fmm_setup,
                                     library.fmm_release, steady_seconds};
    // The starting point for the later readings. Differences are used, so blocks already live
    // before this run are not charged to it.
    const auto before = library.runtime_statistics();
    int failed = method_set_up(run, &entry);
    const auto built = library.runtime_statistics();
    MethodReport r;
    // Evaluation follows even a set-up that failed, so that there is a report to print. Or-ing the
    // two results keeps a failure of either one.
    failed |= method_evaluate(run, &r);
    method_release(run);
    method_destroy(run);
    // Read only after release and destroy; any earlier, blocks still in use would count as not
    // returned.
    const auto after = library.runtime_statistics();
    const bool counted = library.statistics != nullptr;
    // Without statistics nothing can be shown to be missing, so this counts as returned. With
    // them, the live blocks must be back at their earlier number and no further release may have
    // been refused: 10 blocks before and 10 after still fails if a refusal was added.
    const bool returned = !counted || (after.live_blocks == before.live_blocks &&
                                       after.refused_releases == before.refused_releases);
    // The bytes gained between the first reading and the one taken after set-up, before release;
    // they are shown only when the run time counts.
    const uint64_t held = built.live_bytes - before.live_bytes;

    if (as_json) {
        json document = {{"command", "check"}, {"library", path}};
        document["configuration"] = {{"finest_level", c.finest_level},
                                     {"near_width", c.near_width},
                                     {"k", c.k},
                                     {"box_edge", c.box_edge},
                                     {"sources", o.sources},
                                     {"observers", o.observers},
                                     {"leaf_capacity", o.leaf_capacity},
                                     {"seed", c.seed}};
        if (uses_files(o)) {
            // A reference, so the keys below are added to the configuration already in the
            // document.
            json &files = document["configuration"];
            files["source_file"] =
                o.own.source_file.empty() ? json(nullptr) : json(o.own.source_file);
            files["observer_file"] =
                o.own.observer_file.empty() ? json(nullptr) : json(o.own.observer_file);
            // Three numbers in braces become a JSON array, not an object.
            files["root_corner"] = {o.own.corner[0], o.own.corner[1], o.own.corner[2]};
            files["root_edge"] = std::ldexp(c.box_edge, c.finest_level);
        }
        document["run"] = report_json(c, m, r, predicted, held, counted, returned);
        document["tolerance"] = o.tolerance;
        std::printf("%s\n", document.dump(2).c_str());
    } else {
        print_report(path, c, o, m, r, predicted, held, counted, returned);
    }
    // The report has been printed by now, so the figures are there even when the command fails.
    // This comes before the other tests because a failed set-up or evaluation makes the accuracy
    // figure meaningless.
    if (failed) {
        std::fprintf(stderr, "aceops: check: %s\n",
                     r.missing_stores ? r.missing : "the set-up wrote an unexpected term count");
        return exit_failed;
    }
    if (!returned) {
        std::fprintf(stderr, "aceops: check: release did not return every block\n");
        return exit_failed;
    }
    // Written so that a total error that is not a number fails too.
    if (!(r.total_error <= o.tolerance)) {
        // Too large and not finite need different advice: a higher order can mend 2.5e-2 against a
        // tolerance of 1e-2, but not operators that overflowed.
        if (std::isfinite(r.total_error))
            std::fprintf(stderr,
                         "aceops: check: total error %.2e is above the tolerance %.1e "
                         "(--tolerance); 'aceops plan --eps %.1e' gives the order and L that "
                         "meet it\n",
                         r.total_error, o.tolerance, o.tolerance);
        else
            std::fprintf(stderr,
                         "aceops: check: the total error is not finite (%g): the stored "
                         "operators overflow single precision; express lengths in a unit in "
                         "which the finest box edge is near 1\n",
                         r.total_error);
        // Without --strict the message is only a warning and the command still ends with exit_ok.
        if (strict) return exit_inaccurate;
    }
    return exit_ok;
}

}  // namespace aceops::tool
