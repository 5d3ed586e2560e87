#include "plan.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "environment_setting.h"
#include "exit_status.h"
#include "measuring.h"
#include "memory.h"
#include "option_rules.h"
#include "plan_ranks.h"

namespace aceops::tool {

namespace {

using json = nlohmann::ordered_json;

// Orders up to the largest verified one are scanned, plane-wave degrees up to
// 60 (the float tables take over long before).
constexpr int largest_order = ACEOPS_LARGEST_VERIFIED_ORDER, largest_wave_degree = 60;
constexpr int sample_points = 48;

double level_edge(const Config &c, int level) {
    return aceops_level_edge(c.box_edge, c.finest_level, level);
}

// The worst-case sample of one level: the interactions of that level are
// weakest across the nearest well-separated boxes, so sources fill the box at
// grid (0, 0, 0) and observers the one at (M + 1, 0, 0) (an axis) or at
// (M + 1, M + 1, M + 1) (a diagonal); the parents are near neighbours, so the
// pair is the level's own. Each is run through the method (examples/multilevel_method.c)
// on a tree of just these boxes, with the level listing its pairs, so a sample
// sets up a few translations rather than a whole level.
struct Sampler {
    const Library &library;
    const Config &c;
    int evaluations = 0;

    double edge(int level) const { return level_edge(c, level); }

    PointSets points(int level, int diagonal, unsigned seed) const {
        PointSets p;
        uint64_t state = 977 + seed;
        const double e = edge(level);
        const int m = c.near_width + 1;
        const int to[3] = {m, diagonal ? m : 0, diagonal ? m : 0};
        for (int i = 0; i < sample_points; ++i) {
            for (int a = 0; a < 3; ++a)
                p.source_x.push_back(e * (0.001 + 0.998 * method_uniform(&state)));
            p.source_q.push_back(0.5 + method_uniform(&state));
            for (int a = 0; a < 3; ++a)
                p.observer_x.push_back(e * (to[a] + 0.001 + 0.998 * method_uniform(&state)));
        }
        return p;
    }

    // The level's error at order p; with a wave degree, through the hybrid.
    double level_error(int level, int order, int wave_degree = -1) {
        MethodOptions m{};
        m.k = c.k;
        m.box_edge = c.box_edge;
        m.finest_level = c.finest_level;
        m.leaf_capacity = 1 << 30;
        m.near_width = c.near_width;
        m.order = order;
        m.pair_list_first = 1;
        m.fmm_level = -1;
        if (wave_degree >= 0) {
            m.fmm_level = level;
            m.first_level = m.last_level = m.deepest_level = level + 1;
            m.wave_degree = wave_degree;
            m.theta_count = wave_degree + 1;
            m.phi_count = 2 * wave_degree + 2;
        } else {
            m.first_level = m.last_level = m.deepest_level = level;
        }
        m.root_level = m.first_level - 3;
        const MethodEntryPoints entry = {library.ace_setup, library.ace_release, library.fmm_setup,
                                         library.fmm_release, nullptr};
        double worst = 0;
        for (int diagonal = 0; diagonal < 2; ++diagonal) {
            const PointSets p = points(level, diagonal, static_cast<unsigned>(c.seed));
            const MethodPoints sources = p.sources(), observers = p.observers();
            char problem[256];
            MethodRun *run = method_create(&m, &sources, &observers, problem, sizeof problem);
            if (!run) throw std::runtime_error(std::string("plan: ") + problem);
            MethodReport r;
            method_set_up(run, &entry);
            method_evaluate(run, &r);
            method_release(run);
            method_destroy(run);
            ++evaluations;
            const double e = r.error[level];
            worst = std::isnan(e) || std::isnan(worst) ? NAN : std::max(worst, e);
        }
        return worst;
    }
};

struct LevelPlan {
    int level = 0;
    int64_t pairs = 0;           // in the tree planned for; a level without needs no order
    std::vector<double> errors;  // by order 0.., as far as scanned
    int order = -1;              // the smallest that meets E; -1: none
    std::string limit;           // why none does
};

// Scans P = 0.. until the level meets E.
LevelPlan plan_level(Sampler &s, int level, int64_t pairs, double eps) {
    LevelPlan p;
    p.level = level;
    p.pairs = pairs;
    if (pairs == 0) return p;
    for (int order = 0; order <= largest_order; ++order) {
        p.errors.push_back(s.level_error(level, order));
        if (p.errors.back() <= eps) {
            p.order = order;
            return p;
        }
    }
    double best = INFINITY;
    int overflow = -1;
    for (int order = 0; order <= largest_order; ++order) {
        const double e = p.errors[static_cast<std::size_t>(order)];
        if (!std::isfinite(e) && overflow < 0) overflow = order;
        if (std::isfinite(e)) best = std::min(best, e);
    }
    char text[400];
    const double ke = s.c.k * s.edge(level);
    if (overflow >= 0)
        std::snprintf(text, sizeof text,
                      "the float range: from P = %d the stored translations overflow single "
                      "precision (the best is %.1e); express lengths in a unit in which the finest "
                      "box edge is near 1",
                      overflow, best);
    else if (best < 1e-5)
        std::snprintf(text, sizeof text,
                      "single precision: the stored operators cap this level near %.1e", best);
    else
        std::snprintf(text, sizeof text,
                      "k times the level edge is %.3g: too large for an expansion of order <= %d "
                      "(the best is %.1e); this level should go to the hybrid",
                      ke, largest_order, best);
    p.limit = text;
    return p;
}

struct HybridPlan {
    int level = -1;
    int order = -1, wave_degree = -1;
    double error = NAN;
    double best = INFINITY;  // over the degrees tried at the last order
    int best_degree = -1;
    std::vector<std::pair<int, double>> scan;  // (L, error) at the final order
    std::string limit;
};

// The errors against L at one order, until the float tables take over.
std::vector<std::pair<int, double>> scan_degrees(Sampler &s, int level, int order) {
    std::vector<std::pair<int, double>> scan;
    double best = INFINITY;
    int best_degree = 0;
    for (int l = 1; l <= largest_wave_degree; ++l) {
        const double e = s.level_error(level, order, l);
        scan.emplace_back(l, e);
        if (e < best) best = e, best_degree = l;
        if (l >= best_degree + 6 && !(e < 10 * best)) break;
    }
    return scan;
}

HybridPlan plan_hybrid(Sampler &s, int level, int from_order, double eps) {
    HybridPlan h;
    h.level = level;
    for (int order = std::max(from_order, 0); order <= largest_order; ++order) {
        auto scan = scan_degrees(s, level, order);
        h.best = INFINITY;
        for (const auto &[l, e] : scan)
            if (e < h.best) h.best = e, h.best_degree = l;
        h.scan = scan;
        for (const auto &[l, e] : scan)
            if (e <= eps) {
                h.order = order;
                h.wave_degree = l;
                h.error = e;
                return h;
            }
        // A higher order helps only while the Cartesian ends limit the error.
        if (order >= from_order + 3 &&
            h.best > 0.5 * s.level_error(level, order - 3, h.best_degree))
            break;
    }
    char text[400];
    std::snprintf(text, sizeof text,
                  "the single-precision tables cap the hybrid level near %.1e (at L = %d): past "
                  "that, their rounding, amplified by h_l(k|X|), which grows fast for l > k|X|, "
                  "takes over",
                  h.best, h.best_degree);
    h.limit = text;
    return h;
}

// Seconds to write `bytes` once into fresh memory on one thread: a set-up
// costs about that (aceops bench).
double write_seconds(uint64_t bytes) {
    const uint64_t probe = std::min<uint64_t>(bytes, uint64_t{256} << 20);
    if (probe == 0) return 0;
    std::vector<double> times;
    for (int i = 0; i < 3; ++i) {
        const auto start = std::chrono::steady_clock::now();
        char *block = static_cast<char *>(std::malloc(probe));
        if (block == nullptr) return NAN;
        std::memset(block, 1, probe);
        volatile char keep = block[probe - 1];
        (void)keep;
        std::free(block);
        times.push_back(seconds_since(start));
    }
    return median(times) * static_cast<double>(bytes) / static_cast<double>(probe);
}

// The tree a plan is for: the octree of the files' points, else a full
// uniform octree (one source at the centre of every finest box).
PointSets tree_points(const Config &c, const CheckOptions &o) {
    if (uses_files(o)) return o.own.points;
    PointSets p;
    const int side = 1 << c.finest_level;
    for (int k = 0; k < side; ++k)
        for (int j = 0; j < side; ++j)
            for (int i = 0; i < side; ++i) {
                for (int g : {i, j, k}) p.source_x.push_back((g + 0.5) * c.box_edge);
                p.source_q.push_back(1);
            }
    return p;
}

// The tree of `points` under `m`, before any set-up: its pairs per level and
// the bytes both set-ups would hold. The full octree splits every box.
struct TreeFigures {
    std::vector<int64_t> pairs;  // by level 0..finest
    uint64_t bytes = 0;
};

// The octree of `points` under `m`; the full octree splits every box.
MethodRun *tree_run(const PointSets &points, MethodOptions m, bool own_tree) {
    if (!own_tree) m.leaf_capacity = 0;
    const MethodPoints sources = points.sources(), observers = points.observers();
    char problem[256];
    MethodRun *run = method_create(&m, &sources, &observers, problem, sizeof problem);
    if (!run) throw std::runtime_error(std::string("plan: ") + problem);
    return run;
}

TreeFigures tree_figures(const PointSets &points, const MethodOptions &m, bool own_tree) {
    MethodRun *run = tree_run(points, m, own_tree);
    TreeFigures f;
    f.bytes = method_predicted_bytes(run);
    const BoxRanges *tree = method_tree(run);
    for (int l = 0; l <= m.deepest_level; ++l)
        f.pairs.push_back(int64_t{element<int32_t>(tree->last_pair, l)} -
                          element<int32_t>(tree->first_pair, l) + 1);
    method_destroy(run);
    return f;
}

// The worst-case sample of one part at P and at P - 1.
struct Part {
    std::string name;
    int wave_degree;  // L of both figures; -1 for an ACE level
    double at, below;
};

// How the ACE levels translate, and what that holds.
struct Form {
    std::string words;  // translation_form
    std::vector<int> pair_list_levels;
    uint64_t bytes = 0;
};

// The plan of a configuration for an error eps, and what it rests on.
struct Plan {
    double eps = 0;
    std::vector<LevelPlan> moved;   // the level given to the hybrid instead
    std::vector<LevelPlan> levels;  // the ACE levels
    int first_level = 0;            // of the ACE levels
    int fmm_level = -1;             // the hybrid level; -1: none
    std::string advice;             // the level given to the hybrid, as options
    HybridPlan hybrid;
    int order = 0;
    bool met = true;        // every part meets eps
    bool own_tree = false;  // planned for the files' octree, not a uniform one
    // When met:
    std::vector<Part> parts;
    Form assumed, other;    // the form of the options, and the other one (offsets <-> pairs)
    double seconds = NAN;   // the assumed form's set-up on one thread
    RanksPlan per_process;  // --ranks: on each of that many processes
    int sample_evaluations = 0;
};

// The coarsest level failing on k times its edge goes to the hybrid, unless
// a hybrid level is given or it is the only level: without an ACE level
// below it, the hybrid's tables would have no expansions to convert.
void move_to_hybrid(Plan &p, const Config &c) {
    const LevelPlan &coarsest = p.levels.front();
    if (p.fmm_level >= 0 || coarsest.order >= 0 ||
        coarsest.limit.find("hybrid") == std::string::npos || p.first_level >= c.last_level)
        return;
    const int f = p.first_level;
    p.fmm_level = f;
    p.advice = "level " + std::to_string(f) + " goes to the hybrid (--fmm-level " +
               std::to_string(f) + " --levels " + std::to_string(f + 1) + ":" +
               std::to_string(c.last_level) + ")";
    p.moved.push_back(coarsest);
    p.levels.erase(p.levels.begin());
    p.first_level = f + 1;
}

// P: the largest order an ACE level with pairs needs.
void order_of_levels(Plan &p) {
    for (const auto &l : p.levels) {
        if (l.pairs == 0) continue;
        if (l.order < 0) p.met = false;
        p.order = std::max(p.order, l.order);
    }
}

// The hybrid level's L at P, raising P where the hybrid needs more.
void plan_hybrid_level(Plan &p, Sampler &s) {
    if (p.fmm_level < 0 || !p.met) return;
    p.hybrid = plan_hybrid(s, p.fmm_level, p.order, p.eps);
    if (p.hybrid.order < 0) {
        p.met = false;
        return;
    }
    if (p.hybrid.order > p.order) p.order = p.hybrid.order;
    if (p.hybrid.order < p.order) {
        // The ACE levels ask for more: the smallest L at their order.
        for (const auto &[l, e] : scan_degrees(s, p.fmm_level, p.order))
            if (e <= p.eps) {
                p.hybrid.wave_degree = l;
                p.hybrid.error = e;
                break;
            }
        p.hybrid.order = p.order;
    }
}

void parts_at_plan(Plan &p, Sampler &s) {
    if (!p.met) return;
    const int order = p.order;
    for (const auto &l : p.levels)
        if (l.pairs > 0)
            p.parts.push_back({"level " + std::to_string(l.level), -1,
                               s.level_error(l.level, order),
                               order > 0 ? s.level_error(l.level, order - 1) : NAN});
    if (p.fmm_level < 0) return;
    // P - 1 keeps the L of P: only the order changes between the two figures.
    const int l = p.hybrid.wave_degree;
    p.parts.push_back({"hybrid level " + std::to_string(p.fmm_level), l, p.hybrid.error,
                       order > 0 ? s.level_error(p.fmm_level, order - 1, l) : NAN});
}

// The method's options of the plan.
MethodOptions planned_options(const Plan &p, const Config &c, const CheckOptions &o) {
    Config planned = c;
    planned.first_level = p.first_level;
    planned.fmm_level = p.fmm_level;
    planned.order = p.order;
    planned.theta_count = planned.phi_count = 0;
    CheckOptions check = o;
    check.wave_degree = p.hybrid.wave_degree;
    return method_options(planned, check);
}

Form form_of(const MethodOptions &m, const PointSets &tree, bool own_tree) {
    return {translation_form(m), pair_list_levels(m), tree_figures(tree, m, own_tree).bytes};
}

// The memory of the plan in the form its options give and in the other one
// (every level by offsets, or level F by its pairs), and about how long the
// assumed one takes.
void predict_cost(Plan &p, const Config &c, const CheckOptions &o, const PointSets &tree) {
    if (!p.met) return;
    MethodOptions m = planned_options(p, c, o);
    p.assumed = form_of(m, tree, p.own_tree);
    if (o.ranks > 0) {
        MethodRun *run = tree_run(tree, m, p.own_tree);
        p.per_process = plan_ranks(run, o.ranks);
        method_destroy(run);
    }
    if (p.assumed.pair_list_levels.empty()) {
        m.root_level = m.first_level - 2;
    } else {
        m.root_level = m.first_level - 3;
        m.pair_list_first = 0;
    }
    p.other = form_of(m, tree, p.own_tree);
    p.seconds = write_seconds(p.assumed.bytes);
}

Plan make_plan(const Library &library, const Config &c, const CheckOptions &o) {
    // The samples probe orders that may overflow single precision: the
    // library's message for each would be noise, and fatal in checked mode.
    const EnvironmentSetting unchecked("ACEOPS_CHECK", "0");
    Sampler s{library, c};
    Plan p;
    p.eps = o.eps;
    p.first_level = c.first_level;
    p.fmm_level = c.fmm_level;
    p.own_tree = uses_files(o);
    const PointSets tree = tree_points(c, o);
    const std::vector<int64_t> pairs = tree_figures(tree, method_options(c, o), p.own_tree).pairs;
    for (int l = c.first_level; l <= c.last_level; ++l)
        p.levels.push_back(plan_level(s, l, pairs[static_cast<std::size_t>(l)], p.eps));
    move_to_hybrid(p, c);
    order_of_levels(p);
    plan_hybrid_level(p, s);
    parts_at_plan(p, s);
    predict_cost(p, c, o, tree);
    p.sample_evaluations = s.evaluations;
    return p;
}

json finite_or_null(double x) { return std::isfinite(x) ? json(x) : json(nullptr); }

json level_json(const Config &c, const LevelPlan &l, bool moved) {
    json j = {{"level", l.level},
              {"k_edge", c.k * level_edge(c, l.level)},
              {"pairs", l.pairs},
              {"order", l.order >= 0 ? json(l.order) : json(nullptr)}};
    json errors = json::array();
    for (double e : l.errors) errors.push_back(finite_or_null(e));
    j["errors_by_order"] = errors;
    if (!l.limit.empty()) j["limit"] = l.limit;
    if (moved) j["moved_to_hybrid"] = true;
    return j;
}

json form_json(const Form &f) {
    return {{"translations", f.words},
            {"pair_list_levels", f.pair_list_levels},
            {"predicted_bytes", f.bytes}};
}

json plan_json(const Config &c, const CheckOptions &o, const std::string &path, const Plan &p) {
    json document = {{"command", "plan"}, {"library", path}, {"eps", p.eps}};
    document["configuration"] = {
        {"finest_level", c.finest_level},
        {"first_level", c.first_level},
        {"last_level", c.last_level},
        {"near_width", c.near_width},
        {"k", c.k},
        {"box_edge", c.box_edge},
        {"fmm_level", c.fmm_level >= 0 ? json(c.fmm_level) : json(nullptr)},
        {"source_file", o.own.source_file.empty() ? json(nullptr) : json(o.own.source_file)},
        {"observer_file", o.own.observer_file.empty() ? json(nullptr) : json(o.own.observer_file)}};
    document["tree"] = p.own_tree ? "the octree of the point files" : "a full uniform octree";
    document["met"] = p.met;
    document["order"] = p.met ? json(p.order) : json(nullptr);
    document["first_level"] = p.first_level;
    const int h = p.fmm_level;
    document["fmm_level"] = h >= 0 ? json(h) : json(nullptr);
    if (h >= 0 && p.hybrid.wave_degree >= 0) {
        document["wave_degree"] = p.hybrid.wave_degree;
        document["theta_count"] = p.hybrid.wave_degree + 1;
        document["phi_count"] = 2 * p.hybrid.wave_degree + 2;
    }
    if (!p.advice.empty()) document["advice"] = p.advice;
    json levels = json::array();
    for (const auto &l : p.moved) levels.push_back(level_json(c, l, true));
    for (const auto &l : p.levels) levels.push_back(level_json(c, l, false));
    document["levels"] = levels;
    if (h >= 0) {
        json j = {{"level", h}, {"k_edge", c.k * level_edge(c, h)}};
        if (!p.hybrid.limit.empty()) j["limit"] = p.hybrid.limit;
        j["best_error"] = finite_or_null(p.hybrid.best);
        j["best_wave_degree"] = p.hybrid.best_degree;
        document["hybrid"] = j;
    }
    json parts = json::array();
    for (const auto &part : p.parts)
        parts.push_back(
            {{"part", part.name},
             {"wave_degree", part.wave_degree >= 0 ? json(part.wave_degree) : json(nullptr)},
             {"error_at_order", finite_or_null(part.at)},
             {"error_at_order_minus_1", finite_or_null(part.below)}});
    document["parts"] = parts;
    if (p.met) {
        document["assumed_form"] = form_json(p.assumed);
        document["other_form"] = form_json(p.other);
    }
    document["predicted_bytes"] = p.assumed.bytes;
    document["predicted_setup_seconds_one_thread"] = finite_or_null(p.seconds);
    if (p.per_process.ranks > 0) document["predicted_per_process"] = ranks_json(p.per_process);
    document["sample_evaluations"] = p.sample_evaluations;
    return document;
}

void print_level(const Config &c, const LevelPlan &l) {
    std::printf("%5d %8.3g %9lld %6s ", l.level, c.k * level_edge(c, l.level),
                static_cast<long long>(l.pairs),
                l.order >= 0   ? std::to_string(l.order).c_str()
                : l.pairs == 0 ? "-"
                               : "none");
    for (double e : l.errors) std::printf(" %.1e", e);
    std::printf(l.pairs == 0 ? " no pairs in this tree: no order needed\n" : "\n");
    if (!l.limit.empty()) std::printf("      level %d: %s\n", l.level, l.limit.c_str());
}

// The configuration and the table of errors of every level.
void print_levels(const Config &c, const CheckOptions &o, const Plan &p) {
    std::printf(
        "aceops plan --eps %.1e: levels %d..%d of an octree to level %d, k = %.4g, box edge %g, "
        "near width %d%s\n",
        p.eps, c.first_level, c.last_level, c.finest_level, c.k, c.box_edge, c.near_width,
        c.fmm_level >= 0 ? (", hybrid level " + std::to_string(c.fmm_level)).c_str() : "");
    if (p.own_tree)
        std::printf("tree: the octree of %d sources (%s) and %d observers (%s), leaf capacity %d\n",
                    o.sources, o.own.source_file.empty() ? "uniform" : o.own.source_file.c_str(),
                    o.observers,
                    o.own.observer_file.empty() ? "uniform" : o.own.observer_file.c_str(),
                    o.leaf_capacity);
    else
        std::printf("tree: a full uniform octree\n");
    std::printf(
        "worst-case sample: %d sources and %d observers across the nearest "
        "well-separated boxes of each level (an axis and a diagonal)\n\n",
        sample_points, sample_points);
    std::printf("%5s %8s %9s %6s  %s\n", "level", "k*edge", "pairs", "P", "error at P = 0, 1, ...");
    for (const auto &l : p.moved) print_level(c, l);
    for (const auto &l : p.levels) print_level(c, l);
    const int h = p.fmm_level;
    if (h >= 0) {
        std::printf("%5d %8.3g %9s %6s  hybrid: ", h, c.k * level_edge(c, h), "", "");
        if (p.hybrid.wave_degree >= 0)
            std::printf("L = %d (%d x %d directions) gives %.1e at P = %d\n", p.hybrid.wave_degree,
                        p.hybrid.wave_degree + 1, 2 * p.hybrid.wave_degree + 2, p.hybrid.error,
                        p.hybrid.order);
        else
            std::printf("%s\n", p.hybrid.limit.c_str());
    }
}

// A word of a shell command, quoted where the shell would split it.
std::string shell_word(const std::string &word) {
    if (word.find_first_not_of(
            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_./-+=:,") ==
        std::string::npos)
        return word;
    std::string quoted = "'";
    for (char ch : word) quoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    return quoted + "'";
}

void print_plan(const Config &c, const CheckOptions &o, const Plan &p) {
    print_levels(c, o, p);
    if (!p.advice.empty()) std::printf("\n%s\n", p.advice.c_str());
    if (!p.met) {
        std::printf("\nno order P <= %d meets %.1e on this configuration\n", largest_order, p.eps);
        return;
    }
    const int h = p.fmm_level, l = p.hybrid.wave_degree;
    std::printf("\nplan: P = %d", p.order);
    if (h >= 0)
        std::printf(", hybrid level %d with L = %d (--theta %d --phi %d), ACE levels %d..%d", h, l,
                    l + 1, 2 * l + 2, p.first_level, c.last_level);
    std::printf("\n%-36s %4s %12s %12s\n", "worst-case sample", "L", "at P", "at P - 1");
    for (const auto &part : p.parts) {
        std::printf("%-36s %4s %12.2e", part.name.c_str(),
                    part.wave_degree >= 0 ? std::to_string(part.wave_degree).c_str() : "-",
                    part.at);
        if (std::isfinite(part.below) || p.order > 0)
            std::printf(" %12.2e\n", part.below);
        else
            std::printf(" %12s\n", "(P = 0)");
    }
    const char *tree = p.own_tree ? "the files' octree" : "a uniform octree";
    std::printf("\ntranslations assumed: %s\n", p.assumed.words.c_str());
    std::printf("predicted memory of %s: %s", tree, human_bytes(p.assumed.bytes).c_str());
    if (p.other.bytes != p.assumed.bytes)
        std::printf("; with %s: %s", p.other.words.c_str(), human_bytes(p.other.bytes).c_str());
    std::printf("\n");
    if (p.per_process.ranks > 0) print_ranks(p.per_process);
    std::printf(
        "set-up about %.2f s on one thread (writing those bytes once on this machine; more "
        "threads are faster)\n",
        p.seconds);
    std::printf(
        "check it: aceops check --order %d --levels %d:%d --finest %d --near-width %d --k %.17g "
        "--box-edge %.17g",
        p.order, p.first_level, c.last_level, c.finest_level, c.near_width, c.k, c.box_edge);
    if (h >= 0) std::printf(" --fmm-level %d --wave-degree %d", h, l);
    if (!o.own.source_file.empty())
        std::printf(" --source-file %s", shell_word(o.own.source_file).c_str());
    if (!o.own.observer_file.empty())
        std::printf(" --observer-file %s", shell_word(o.own.observer_file).c_str());
    if (p.own_tree) std::printf(" --leaf-capacity %d", o.leaf_capacity);
    if (o.root_level_given) std::printf(" --root-level %d", o.root_level);
    if (o.pair_list) std::printf(" --pair-list");
    if (c.seed != 1) std::printf(" --seed %u", c.seed);
    std::printf("\n");
}

}  // namespace

void add_plan_options(CLI::App &command, CheckOptions &o) {
    follows(command
                .add_option("--eps", o.eps,
                            "the relative error to meet on the worst-case sample, a positive "
                            "number such as 1e-4")
                ->required(),
            finite_positive("a positive finite error, such as 1e-4"));
    follows(command.add_option("--ranks", o.ranks,
                               "also the memory of each of R processes that share the tree "
                               "(docs/method.md, 'Distributing the tree')"),
            whole_number(1, METHOD_MAX_RANKS));
}

int run_plan(const Library &library, const std::string &path, const Config &config,
             const CheckOptions &o, bool as_json) {
    const Plan p = make_plan(library, config, o);
    if (as_json)
        std::printf("%s\n", plan_json(config, o, path, p).dump(2).c_str());
    else
        print_plan(config, o, p);
    if (!p.met)
        std::fprintf(stderr,
                     "aceops: plan: no order P <= %d meets --eps %.1e on this configuration (exit "
                     "status %d); the table says what caps each level\n",
                     largest_order, p.eps, exit_inaccurate);
    return p.met ? exit_ok : exit_inaccurate;
}

}  // namespace aceops::tool
