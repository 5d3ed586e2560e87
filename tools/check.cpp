#include "check.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "exit_status.h"
#include "memory.h"
#include "option_rules.h"
#include "point_file.h"

namespace aceops::tool {

namespace {

using json = nlohmann::ordered_json;

const char *kind_name(int kind) {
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
    if (std::isfinite(value)) {
        j[name] = value;
    } else {
        j[name] = nullptr;
        j[name + "_reason"] =
            "not finite: the stored operators hold values outside the float "
            "range (see the library's message on standard error)";
    }
}

json report_json(const Config &c, const MethodOptions &m, const MethodReport &r, uint64_t predicted,
                 uint64_t held, bool counted, bool returned) {
    json levels = json::array();
    for (int l = 0; l < r.levels; ++l) {
        json level = {{"level", l},
                      {"edge", std::ldexp(c.box_edge, c.finest_level - l)},
                      {"k_edge", c.k * std::ldexp(c.box_edge, c.finest_level - l)},
                      {"boxes", r.boxes[l]},
                      {"pairs", r.pairs[l]},
                      {"carried_by", kind_name(r.kind[l])}};
        if (r.kind[l] >= METHOD_LEVEL_OFFSET) error_figure(level, "error", r.error[l]);
        levels.push_back(level);
    }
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
    if (counted) j["runtime_bytes"] = held;
    j["returned_every_block"] = returned;
    return j;
}

// "1200 sources (points.txt)" or "8192 sources (uniform in the root box)"
std::string point_origin(const std::string &file, int count, const char *what) {
    return std::to_string(count) + " " + what + " (" +
           (file.empty() ? std::string("uniform in the root box") : file) + ")";
}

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
    if (m.fmm_level >= 0)
        std::printf("; hybrid level %d, L = %d, %d x %d directions", m.fmm_level, m.wave_degree,
                    m.theta_count, m.phi_count);
    std::printf("\n");
    if (uses_files(o))
        std::printf(
            "root box: corner (%.17g, %.17g, %.17g) of the files' coordinates, edge %.17g\n",
            o.own.corner[0], o.own.corner[1], o.own.corner[2],
            std::ldexp(c.box_edge, c.finest_level));
    std::printf("translations: %s\nlibrary %s\n\n", translation_form(m).c_str(), library.c_str());
    std::printf("%5s %9s %8s %7s %8s  %-12s %10s\n", "level", "edge", "k*edge", "boxes", "pairs",
                "carried by", "error");
    for (int l = 0; l < r.levels; ++l) {
        const double e = std::ldexp(c.box_edge, c.finest_level - l);
        std::printf("%5d %9.4g %8.3g %7lld %8lld  %-12s", l, e, c.k * e,
                    static_cast<long long>(r.boxes[l]), static_cast<long long>(r.pairs[l]),
                    kind_name(r.kind[l]));
        if (r.kind[l] >= METHOD_LEVEL_OFFSET)
            std::printf(" %10.2e\n", r.error[l]);
        else
            std::printf("\n");
    }
    std::printf("\n%-44s %10s %14s\n", "relative to the direct sum", "error", "largest |u|");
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
    std::printf("release returned every block: %s\n", !counted
                                                          ? "not known (the host's own run time)"
                                                      : returned ? "yes"
                                                                 : "NO");
}

}  // namespace

MethodPoints PointSets::sources() const {
    return {static_cast<int>(source_q.size()), source_x.data(), source_q.data(),
            source_q_imaginary.empty() ? nullptr : source_q_imaginary.data()};
}
MethodPoints PointSets::observers() const {
    return {static_cast<int>(observer_x.size() / 3), observer_x.data(), nullptr, nullptr};
}

PointSets uniform_points(const Config &c, int sources, int observers) {
    PointSets p;
    uint64_t state = 1 + 2654435761u * static_cast<uint64_t>(c.seed) % 2147483646u;
    const double side = std::ldexp(c.box_edge, c.finest_level);
    auto point = [&](std::vector<double> &x) {
        for (int a = 0; a < 3; ++a) x.push_back(side * method_uniform(&state) * (1 - 1e-12));
    };
    for (int i = 0; i < sources; ++i) {
        point(p.source_x);
        p.source_q.push_back(0.5 + method_uniform(&state));
    }
    for (int i = 0; i < observers; ++i) point(p.observer_x);
    return p;
}

bool uses_files(const CheckOptions &o) {
    return !o.own.source_file.empty() || !o.own.observer_file.empty();
}

void place_own_points(Config &c, CheckOptions &o, bool edge_given) {
    OwnPoints &own = o.own;
    // "--source-file points.txt: line 3: ..."
    auto read = [](const char *option, const std::string &path) {
        try {
            return path.empty() ? PointFile{} : read_point_file(path);
        } catch (const PointFileError &error) {
            throw PointFileError(std::string(option) + " " + error.what());
        }
    };
    const PointFile sources = read("--source-file", own.source_file),
                    observers = read("--observer-file", own.observer_file);
    double low[3], high[3];
    for (int a = 0; a < 3; ++a) {
        low[a] = std::numeric_limits<double>::infinity();
        high[a] = -low[a];
    }
    for (const PointFile *f : {&sources, &observers})
        for (std::size_t i = 0; i < f->x.size(); ++i) {
            low[i % 3] = std::min(low[i % 3], f->x[i]);
            high[i % 3] = std::max(high[i % 3], f->x[i]);
        }
    double extent = 0;
    int widest = 0;
    for (int a = 0; a < 3; ++a)
        if (high[a] - low[a] > extent) extent = high[a] - low[a], widest = a;
    if (edge_given) {
        const double root = std::ldexp(c.box_edge, c.finest_level);
        if (!(extent < root)) {
            char text[300];
            std::snprintf(text, sizeof text,
                          "the points span %.6g along %c, more than fits in the root box of edge "
                          "%.6g (--box-edge times 2^%d); give a larger --box-edge, or none to fit "
                          "the root box to the points",
                          extent, "xyz"[widest], root, c.finest_level);
            throw std::invalid_argument(text);
        }
    } else {
        // The smallest root box that holds the points, with room for the
        // largest coordinates to fall inside it.
        c.box_edge = std::ldexp(extent > 0 ? extent * (1 + 1e-9) : 1.0, -c.finest_level);
    }
    for (int a = 0; a < 3; ++a) own.corner[a] = low[a];
    PointSets &p = own.points;
    p = uniform_points(c, own.source_file.empty() ? o.sources : 0,
                       own.observer_file.empty() ? o.observers : 0);
    if (!own.source_file.empty()) {
        for (std::size_t i = 0; i < sources.x.size(); ++i)
            p.source_x.push_back(sources.x[i] - low[i % 3]);
        p.source_q = sources.q;
        p.source_q_imaginary = sources.q_imaginary;
        o.sources = sources.count();
    }
    if (!own.observer_file.empty()) {
        for (std::size_t i = 0; i < observers.x.size(); ++i)
            p.observer_x.push_back(observers.x[i] - low[i % 3]);
        o.observers = observers.count();
    }
}

PointSets points_of(const Config &c, const CheckOptions &o) {
    return uses_files(o) ? o.own.points : uniform_points(c, o.sources, o.observers);
}

double steady_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void add_tree_options(CLI::App &command, CheckOptions &o) {
    const std::string columns =
        ": a point a line, x y z and optionally a charge re (im), separated by blanks or commas";
    follows(command
                .add_option("--source-file", o.own.source_file,
                            "the sources of the octree from this file" + columns +
                                " (charge 1 where none is given); the root box is fitted to the "
                                "points of both files")
                ->type_name("FILE"),
            file_name("the name of a file of points"));
    follows(command
                .add_option("--observer-file", o.own.observer_file,
                            "the observers from this file, the same columns (charges ignored)")
                ->type_name("FILE"),
            file_name("the name of a file of points"));
    follows(command.add_option("--leaf-capacity", o.leaf_capacity,
                               "split a box holding more points; 0 splits every box holding "
                               "points down to the finest level (default 0; 12 with a point "
                               "file, as the example host; plan without one: a full octree)"),
            whole_number(0, 10000000, "a whole number from 0 to 10000000 (0: split every box)"));
    command.add_flag("--pair-list", o.pair_list,
                     "level F lists its pairs (the method keyword TRELK) instead of offsets");
    follows(command.add_option("--root-level", o.root_level,
                               "the tree record's root_level: level root_level + 2 lists its "
                               "pairs, -30..30 (default F - 3: offsets on every level)"),
            whole_number(-30, 30));
}

void add_check_options(CLI::App &command, CheckOptions &o, Config &c) {
    follows(command.add_option("--order", c.order, "expansion order P, 0..15 (default 6)"),
            whole_number(0, 15));
    follows(command.add_option("--sources", o.sources,
                               "sources, uniform in the root box, 1..10000000 (default 8192)"),
            whole_number(1, 10000000))
        ->excludes("--source-file");
    follows(command.add_option("--observers", o.observers,
                               "observers, uniform in the root box, 1..10000000 (default 1024)"),
            whole_number(1, 10000000))
        ->excludes("--observer-file");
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

MethodOptions method_options(const Config &c, const CheckOptions &o) {
    MethodOptions m{};
    m.k = c.k;
    m.box_edge = c.box_edge;
    m.finest_level = m.deepest_level = c.finest_level;
    m.leaf_capacity = o.leaf_capacity;
    m.first_level = c.first_level;
    m.last_level = c.last_level;
    m.near_width = c.near_width;
    m.order = c.order;
    // Offset translations on every level unless asked otherwise.
    m.root_level = o.root_level_given ? o.root_level : c.first_level - 3;
    m.pair_list_first = o.pair_list ? 1 : 0;
    m.fmm_level = c.fmm_level;
    m.sample_boxes = o.boxes;
    if (c.fmm_level >= 0) {
        m.wave_degree = o.wave_degree >= 0
                            ? o.wave_degree
                            : method_default_wave_degree(
                                  c.k, std::ldexp(c.box_edge, c.finest_level - c.fmm_level));
        m.theta_count = c.theta_count > 0 ? c.theta_count : m.wave_degree + 1;
        m.phi_count = c.phi_count > 0 ? c.phi_count : 2 * m.theta_count;
    }
    return m;
}

std::vector<int> pair_list_levels(const MethodOptions &m) {
    std::vector<int> levels;
    const char *method = m.pair_list_first ? "TRELK     " : "          ";
    for (int l = m.first_level; l <= m.last_level; ++l)
        if (aceops_is_pair_list_level(l, m.root_level, m.first_level, method)) levels.push_back(l);
    return levels;
}

std::string translation_form(const MethodOptions &m) {
    const std::string record = "root_level = " + std::to_string(m.root_level) +
                               (m.pair_list_first ? ", method TRELK" : "");
    const auto lists = pair_list_levels(m);
    if (lists.empty()) return "every ACE level by offsets (" + record + ")";
    std::string levels;
    for (int l : lists) levels += (levels.empty() ? "" : " and ") + std::to_string(l);
    return (lists.size() > 1 ? "levels " + levels + " by their" : "level " + levels + " by its") +
           " pairs, the other ACE levels by offsets (" + record + ")";
}

int run_check(const Library &library, const std::string &path, const Config &c,
              const CheckOptions &o, bool as_json, bool strict, const std::string &max_memory) {
    const MethodOptions m = method_options(c, o);
    const PointSets points = points_of(c, o);
    const MethodPoints sources = points.sources(), observers = points.observers();
    char problem[256];
    MethodRun *run = method_create(&m, &sources, &observers, problem, sizeof problem);
    if (!run) {
        std::fprintf(stderr, "aceops: check: %s; see 'aceops check --help'\n", problem);
        return exit_usage;
    }
    const uint64_t predicted = method_predicted_bytes(run);
    const auto given = parse_size(max_memory);
    const auto limit = max_memory.empty() ? available_memory() : given;
    if (limit && predicted > *limit) {
        std::fprintf(stderr,
                     "aceops: check: the set-up would ask for %s, more than the %s allowed (%s); "
                     "choose a smaller order, fewer levels or a smaller near width, or allow it "
                     "with --max-memory %lluG\n",
                     human_bytes(predicted).c_str(), human_bytes(*limit).c_str(),
                     max_memory.empty() ? "MemAvailable" : "--max-memory",
                     static_cast<unsigned long long>((predicted >> 30) + 1));
        if (as_json)
            std::printf("%s\n",
                        json({{"command", "check"}, {"refused", {{"predicted_bytes", predicted}}}})
                            .dump(2)
                            .c_str());
        method_destroy(run);
        return exit_refused;
    }
    const MethodEntryPoints entry = {library.ace_setup, library.ace_release, library.fmm_setup,
                                     library.fmm_release, steady_seconds};
    const auto before = library.runtime_statistics();
    int failed = method_set_up(run, &entry);
    const auto built = library.runtime_statistics();
    MethodReport r;
    failed |= method_evaluate(run, &r);
    method_release(run);
    method_destroy(run);
    const auto after = library.runtime_statistics();
    const bool counted = library.statistics != nullptr;
    const bool returned = !counted || (after.live_blocks == before.live_blocks &&
                                       after.refused_releases == before.refused_releases);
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
            json &files = document["configuration"];
            files["source_file"] =
                o.own.source_file.empty() ? json(nullptr) : json(o.own.source_file);
            files["observer_file"] =
                o.own.observer_file.empty() ? json(nullptr) : json(o.own.observer_file);
            files["root_corner"] = {o.own.corner[0], o.own.corner[1], o.own.corner[2]};
            files["root_edge"] = std::ldexp(c.box_edge, c.finest_level);
        }
        document["run"] = report_json(c, m, r, predicted, held, counted, returned);
        document["tolerance"] = o.tolerance;
        std::printf("%s\n", document.dump(2).c_str());
    } else {
        print_report(path, c, o, m, r, predicted, held, counted, returned);
    }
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
        if (strict) return exit_inaccurate;
    }
    return exit_ok;
}

}  // namespace aceops::tool
