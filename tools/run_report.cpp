/*
 * Turns results into JSON documents and into tables on standard output for the demo, sweep and
 * bench commands. The JSON functions build values for the caller to complete and print, while the
 * print functions write at once, a sweep as a head, a row for each order and a closing note. One
 * error limit, applied through accurate, decides both the warning's text and the mark in a sweep's
 * row, so the two agree.
 */
#include "run_report.h"

#include <cmath>
#include <cstdio>

#include "version.h"

namespace aceops::tool {

namespace {

// Far-field errors above this are flagged, and fail under --strict.
constexpr double far_field_limit = 1e-2;

// Units of 1048576 bytes, the MiB of the table heads: 1572864 bytes give "1.500". The bench table
// divides by 1e6 instead.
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
        // JSON has no NaN or infinity. The key stays present as null, so a reader can tell a
        // failed figure from one that was not reported.
        j[name] = nullptr;
        j[name + "_reason"] = std::string(std::isnan(value) ? "NaN" : "infinite") +
                              ": the stored operators hold values outside the float range "
                              "(see the library's message on standard error)";
    }
}

// The order and the theta and phi counts are left out, because they belong to the single run and
// run_json writes them there.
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

}  // namespace

void print_json(const json &document) { std::printf("%s\n", document.dump(2).c_str()); }

// An error of exactly the limit passes; NaN and infinity do not.
bool accurate(const Result &r) {
    return std::isfinite(r.far_field_error) && r.far_field_error <= far_field_limit;
}

// Returns an empty string for an accurate result. Otherwise it picks one of three causes, in
// order: overflow, k too large for the level's edge, or an order that is too low. The last two end
// in the advice chosen first.
std::string accuracy_warning(bool sweep, int max_order, const Config &c, const Result &r,
                             int lowest_accurate) {
    if (accurate(r)) return "";
    std::string higher = "raise --order ('aceops sweep' shows the error against the order)";
    // If a higher order of the sweep passed, name it: at order 4 with lowest_accurate 7 the advice
    // is order 7.
    if (sweep && lowest_accurate > c.order)
        higher =
            "order " + std::to_string(lowest_accurate) + " is the lowest of this sweep within 1e-2";
    else if (sweep && max_order < ACEOPS_LARGEST_VERIFIED_ORDER)
        higher = "no order of this sweep is within 1e-2: raise --max-order";
    else if (sweep)
        higher = "no order up to " + std::to_string(ACEOPS_LARGEST_VERIFIED_ORDER) +
                 " is within 1e-2: lower --k or use finer --levels";
    // k times the edge of the coarsest level on the checked path: k = 0.5 and an edge of 2 give 1.
    // It is compared with the order below.
    const double ke = c.k * r.far_field_level_edge;
    char text[512];
    // Tested first, since a NaN or infinite error says nothing about convergence. The advice is to
    // lower the order, so the text in higher is not used here.
    if (!std::isfinite(r.far_field_error)) {
        std::snprintf(text, sizeof text,
                      "order %d: the far-field error is not finite: single precision overflowed "
                      "in the stored operators; keep --box-edge near 1 in your length unit, or "
                      "%s",
                      c.order, sweep ? "use a lower order" : "lower --order");
    } else if (ke > c.order) {
        // For example ke = 6 at order 4. Lowering k or the edge is named before the advice on the
        // order, because the expansion is outside its range.
        std::snprintf(text, sizeof text,
                      "order %d: far-field error %.1e is above 1e-2: k times the edge of level "
                      "%d is %.3g, beyond where an expansion of order %d converges; lower --k or "
                      "use finer --levels; %s",
                      c.order, r.far_field_error, r.far_field_level, ke, c.order, higher.c_str());
    } else {
        // Here ke is within the order, so the expansion is only cut too early and the advice on
        // the order stands alone.
        std::snprintf(text, sizeof text,
                      "order %d: far-field error %.1e is above 1e-2 (k times the edge of level %d "
                      "is %.3g): the order is too low for this accuracy; %s",
                      c.order, r.far_field_error, r.far_field_level, ke, higher.c_str());
    }
    return text;
}

json orders_json(const std::string &command, const Config &c, std::optional<int> repetitions,
                 std::optional<uint64_t> limit, const std::string &limit_source) {
    json document = {{"command", command}, {"version", version()}};
    document["configuration"] = configuration_json(c);
    // Left out when not given, unlike the memory limit below, whose two keys are always present
    // and null without a limit.
    if (repetitions) document["repetitions"] = *repetitions;
    document["memory_limit_bytes"] = limit ? json(*limit) : json(nullptr);
    document["memory_limit_source"] = limit ? json(limit_source) : json(nullptr);
    // Starts as an empty array, so a document without runs still has the key with a list in it.
    document["runs"] = json::array();
    return document;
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
    // Tells the reader whether the run time's counts below were measured or are only placeholders.
    j["runtime_counts"] = r.runtime_counts;
    j["runtime_bytes"] = r.runtime_bytes;
    j["runtime_blocks"] = r.runtime_blocks;
    j["ace_setup_seconds"] = r.ace_setup_seconds;
    j["ace_release_seconds"] = r.ace_release_seconds;
    j["fmm_setup_seconds"] = r.fmm_setup_seconds;
    j["fmm_release_seconds"] = r.fmm_release_seconds;
    j["far_field_path"] = r.far_field_path;
    // These three can be NaN or infinite after an overflow, so they go through figure instead of
    // being assigned directly.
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
    // The widths 24, 28 and 14 are repeated in every row below; change them together or the
    // columns part.
    std::printf("%-24s %-28s %14s\n", "component", "shape", "MiB");
    for (const auto &component : r.components)
        std::printf("%-24s %-28s %14s\n", component.name.c_str(), component.shape.c_str(),
                    megabytes(component.bytes).c_str());
    std::printf("%-24s %-28s %14s\n", "total of the above", "",
                megabytes(r.component_bytes).c_str());
    std::printf("%-24s %-28s %14s\n", "predicted before set-up", "", megabytes(predicted).c_str());
    // Without the library's counters this row would show zeros as if they were measured, so it is
    // dropped.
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
    // "yes" needs both counts at zero: no block still live and no release refused. The casts match
    // %llu, as uint64_t is not the same type on every platform.
    if (r.runtime_counts)
        std::printf("\nrelease returned every block: %s (%llu live, %llu refused)\n",
                    r.live_after_release == 0 && r.refused_releases == 0 ? "yes" : "NO",
                    static_cast<unsigned long long>(r.live_after_release),
                    static_cast<unsigned long long>(r.refused_releases));
    else
        std::printf(
            "\nthe host's own run time serves the library: block counts are not available\n");
}

// The far field column is 15 wide against 14 in a row, because a row adds one character for the
// mark after the number.
void print_sweep_head(const Config &c) {
    std::printf(
        "aceops sweep: levels %d..%d of a uniform octree to level %d, k = %.4f, near width "
        "%d\n\n"
        "%3s %6s %12s %12s %12s %15s %14s %14s\n",
        c.first_level, c.last_level, c.finest_level, c.k, c.near_width, "P", "terms", "set-up s",
        "release s", "MiB", "far field", "translation", "plane waves");
}

void print_sweep_row(const Config &c, const Result &r) {
    // The MiB column shows what the run time holds when it can be counted, else the sum of the
    // listed components. The times add both sets of operators.
    std::printf("%3d %6d %12.4f %12.4f %12s %14.3e%s %14.3e %14.3e\n", c.order, r.term_count,
                r.ace_setup_seconds + r.fmm_setup_seconds,
                r.ace_release_seconds + r.fmm_release_seconds,
                megabytes(r.runtime_counts ? r.runtime_bytes : r.component_bytes).c_str(),
                r.far_field_error, accurate(r) ? " " : "!", r.translation_error, r.wave_error);
    // Shows each order as soon as it is done, even when standard output is a pipe or a file and
    // would be buffered.
    std::fflush(stdout);
}

void print_sweep_note() {
    std::printf("\n! far-field error above 1e-2 (details on standard error)\n");
}

json bench_json(const std::string &library, const std::vector<BenchRow> &rows, int repetitions) {
    json document = {{"command", "bench"}, {"version", version()}, {"library", library}};
    document["configuration"] = {{"levels", "3..5 of a uniform octree to level 5"},
                                 {"near_width", 1},
                                 {"k", bench_k},
                                 {"box_edge", 1.0},
                                 {"repetitions", repetitions}};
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
    // Only rows with ACE levels get this key. 0.3 s over 3 levels of 100 translations gives 0.001
    // s each. The product is formed in double, so it cannot overflow an integer.
    if (!rows.empty())
        for (auto &row : document["rows"])
            if (row["levels"].get<int>() > 0)
                row["setup_one_seconds_per_translation"] =
                    row["setup_one_seconds"].get<double>() /
                    (row["levels"].get<double>() * row["translations"].get<double>());
    return document;
}

void print_bench(const std::vector<BenchRow> &rows, int repetitions) {
    // The first row's thread count heads the column for the whole table, so all rows must share
    // it; 1 stands in when there are none.
    const int many = rows.empty() ? 1 : rows.front().threads;
    std::printf(
        "aceops bench: ACE levels 3..5 of a uniform octree to level 5 (near width 1, no items), "
        "ACE pairs its level 2 (which lists its pairs), FMM-ACE its level 4, FMM tables its level "
        "3 (the frames and octant tables alone); k = %.2f, box edge 1; medians of %d; 'write' is "
        "the same bytes written once into fresh blocks\n\n",
        bench_k, repetitions);
    std::printf("%-10s %3s %2s %6s %10s | %9s %9s %6s %8s | %9s %9s %6s | %8s\n", "", "P", "M", "V",
                "output MB", "set-up", "write", "ratio", "us/tr", "set-up", "write", "ratio",
                "speed-up");
    // The group widths follow from the columns under them: 9 + 9 + 6 + 8 and three blanks make 35,
    // and 9 + 9 + 6 and two blanks make 26.
    std::printf("%-10s %3s %2s %6s %10s | %35s | %26s |\n", "", "", "", "", "", "1 thread, ms",
                (std::to_string(many) + " threads, ms").c_str());
    for (const auto &r : rows) {
        // A row without ACE levels has no near width and no time per translation, and shows "-"
        // for both.
        const bool ace = r.levels > 0;
        char per[16] = "-";
        if (ace) std::snprintf(per, sizeof per, "%.2f", 1e6 * r.per_translation());
        // Seconds are scaled to milliseconds and bytes to units of 1e6, as the heads say. The
        // ratios and the speed-up have no unit and are printed as they are.
        std::printf(
            "%-10s %3d %2s %6lld %10.1f | %9.2f %9.2f %6.2f %8s | %9.2f %9.2f %6.2f | %8.2f\n",
            r.configuration.c_str(), r.order, ace ? std::to_string(r.near_width).c_str() : "-",
            static_cast<long long>(r.translations), static_cast<double>(r.bytes) / 1e6,
            1e3 * r.setup_one, 1e3 * r.write_one, r.ratio_one(), per, 1e3 * r.setup_many,
            1e3 * r.write_many, r.ratio_many(), r.speedup());
    }
    std::printf(
        "\nV: translations per level (ACE), directions (FMM-ACE); us/tr: one thread's set-up "
        "per translation\n");
}

}  // namespace aceops::tool
