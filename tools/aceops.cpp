// The aceops tool: loads libaceops.so by its exported entry points, exactly as
// a host does, builds ACE operators and FMM-ACE tables on a uniform octree, and
// reports what was built, how long it took and how accurate it is.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "library.h"
#include "run.h"

namespace {

using aceops::tool::Config;
using aceops::tool::Result;

const char usage_text[] =
    "usage: aceops [options] demo|sweep\n"
    "  demo    set up and release ACE operators and FMM-ACE tables on a uniform\n"
    "          octree, and report what was built, its cost and its accuracy\n"
    "  sweep   accuracy and cost against the order P (1..--max-order)\n"
    "options:\n"
    "  --order P          expansion order, 0..15 (demo default 4)\n"
    "  --levels F:L       ACE level range (default 2:3; sweep 3:4)\n"
    "  --finest L         finest level of the octree, 2..5 (default 3; sweep 4)\n"
    "  --near-width M     near-neighbour width, 0..2 (default 1)\n"
    "  --k K              wavenumber in units of the finest box edge (default 0.6283:\n"
    "                     the finest box is a tenth of a wavelength)\n"
    "  --fmm-level L      level of the plane-wave tables (default finest - 1)\n"
    "  --theta N --phi N  polar (Gauss-Legendre) and azimuth node counts (default\n"
    "                     2P+2 and twice that)\n"
    "  --max-order P      sweep up to this order (default 12)\n"
    "  --seed S           seed of the random sources and observers\n"
    "  --json             machine-readable output\n"
    "  --library PATH     libaceops.so to load (default $ACEOPS_LIBRARY, else the build's)\n";

struct Options {
    std::string command;
    std::string library = ACEOPS_DEFAULT_LIBRARY;
    Config config;
    bool json = false;
    int max_order = 12;
    bool levels_given = false, finest_given = false, fmm_given = false;
};

[[noreturn]] void fail_usage(const std::string &message) {
    std::fprintf(stderr, "aceops: %s\n%s", message.c_str(), usage_text);
    std::exit(2);
}

long parse_integer(const std::string &option, const std::string &text) {
    char *end = nullptr;
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0 || value < -1000000 || value > 1000000)
        fail_usage("option " + option + " needs an integer, not '" + text + "'");
    return value;
}

double parse_number(const std::string &option, const std::string &text) {
    char *end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0')
        fail_usage("option " + option + " needs a number, not '" + text + "'");
    return value;
}

Options parse(int argc, char **argv) {
    Options o;
    if (const char *env = std::getenv("ACEOPS_LIBRARY")) o.library = env;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) fail_usage("option " + arg + " needs a value");
            return argv[++i];
        };
        auto integer = [&] { return static_cast<int>(parse_integer(arg, value())); };
        if (arg == "-h" || arg == "--help") {
            std::fputs(usage_text, stdout);
            std::exit(0);
        } else if (arg == "--order") {
            o.config.order = integer();
        } else if (arg == "--levels") {
            const std::string v = value();
            const auto colon = v.find(':');
            if (colon == std::string::npos)
                fail_usage("option --levels needs F:L, not '" + v + "'");
            o.config.first_level = static_cast<int>(parse_integer(arg, v.substr(0, colon)));
            o.config.last_level = static_cast<int>(parse_integer(arg, v.substr(colon + 1)));
            o.levels_given = true;
        } else if (arg == "--finest") {
            o.config.finest_level = integer();
            o.finest_given = true;
        } else if (arg == "--near-width") {
            o.config.near_width = integer();
        } else if (arg == "--k") {
            o.config.k = parse_number(arg, value());
        } else if (arg == "--fmm-level") {
            o.config.fmm_level = integer();
            o.fmm_given = true;
        } else if (arg == "--theta") {
            o.config.theta_count = integer();
        } else if (arg == "--phi") {
            o.config.phi_count = integer();
        } else if (arg == "--max-order") {
            o.max_order = integer();
        } else if (arg == "--seed") {
            o.config.seed = static_cast<unsigned>(integer());
        } else if (arg == "--json") {
            o.json = true;
        } else if (arg == "--library") {
            o.library = value();
        } else if (o.command.empty() && !arg.empty() && arg[0] != '-') {
            o.command = arg;
        } else {
            fail_usage("unexpected argument '" + arg + "'");
        }
    }
    if (o.command != "demo" && o.command != "sweep")
        fail_usage(o.command.empty() ? "no command given" : "unknown command '" + o.command + "'");
    if (o.command == "sweep") {
        if (!o.finest_given) o.config.finest_level = 4;
        if (!o.levels_given) {
            o.config.first_level = o.config.finest_level - 1;
            o.config.last_level = o.config.finest_level;
        }
        if (o.max_order < 1 || o.max_order > 15) fail_usage("--max-order must lie in 1..15");
    }
    if (!o.fmm_given) o.config.fmm_level = o.config.finest_level - 1;
    const std::string problem = aceops::tool::validate(o.config);
    if (!problem.empty()) fail_usage(problem);
    return o;
}

std::string megabytes(uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", bytes / 1048576.0);
    return text;
}

void print_demo(const Options &o, const Result &r) {
    const Config &c = o.config;
    std::printf("aceops demo: uniform octree of levels 0..%d, box edge 1 at level %d, k = %.4f\n",
                c.finest_level, c.finest_level, c.k);
    std::printf(
        "ACE levels %d..%d, order P = %d (N = %d terms), near width %d; FMM level %d with %d "
        "directions\n\n",
        c.first_level, c.last_level, c.order, r.term_count, c.near_width, c.fmm_level,
        r.directions);
    std::printf("%-24s %-28s %14s\n", "component", "shape", "MiB");
    for (const auto &component : r.components)
        std::printf("%-24s %-28s %14s\n", component.name.c_str(), component.shape.c_str(),
                    megabytes(component.bytes).c_str());
    std::printf("%-24s %-28s %14s\n", "total of the above", "",
                megabytes(r.component_bytes).c_str());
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
    std::printf("  (%s)\n", r.far_field_path.c_str());
    std::printf(
        "%-52s %14.3e\n",
        ("far field through translations(" + std::to_string(c.last_level) + ") alone").c_str(),
        r.translation_error);
    std::printf("%-52s %14.3e\n", "plane-wave tables vs exact exponentials", r.wave_error);
    if (r.runtime_counts)
        std::printf("\nrelease returned every block: %s (%llu live, %llu refused)\n",
                    r.live_after_release == 0 && r.refused_releases == 0 ? "yes" : "NO",
                    static_cast<unsigned long long>(r.live_after_release),
                    static_cast<unsigned long long>(r.refused_releases));
    else
        std::printf(
            "\nthe host's own run time serves the library: block counts are not available\n");
}

void print_json(const Options &o, const std::vector<Result> &results,
                const std::vector<int> &orders) {
    const Config &c = o.config;
    std::printf(
        "{\n  \"command\": \"%s\",\n  \"finest_level\": %d, \"first_level\": %d, \"last_level\": "
        "%d,\n"
        "  \"near_width\": %d, \"k\": %.17g, \"fmm_level\": %d,\n  \"runs\": [\n",
        o.command.c_str(), c.finest_level, c.first_level, c.last_level, c.near_width, c.k,
        c.fmm_level);
    for (std::size_t i = 0; i < results.size(); ++i) {
        const Result &r = results[i];
        std::printf("    {\"order\": %d, \"term_count\": %d, \"directions\": %d,\n", orders[i],
                    r.term_count, r.directions);
        std::printf("     \"components\": [");
        for (std::size_t j = 0; j < r.components.size(); ++j)
            std::printf("%s{\"name\": \"%s\", \"shape\": \"%s\", \"bytes\": %llu}", j ? ", " : "",
                        r.components[j].name.c_str(), r.components[j].shape.c_str(),
                        static_cast<unsigned long long>(r.components[j].bytes));
        std::printf(
            "],\n     \"component_bytes\": %llu, \"runtime_bytes\": %llu, \"runtime_blocks\": "
            "%llu,\n",
            static_cast<unsigned long long>(r.component_bytes),
            static_cast<unsigned long long>(r.runtime_bytes),
            static_cast<unsigned long long>(r.runtime_blocks));
        std::printf(
            "     \"ace_setup_seconds\": %.6f, \"ace_release_seconds\": %.6f, "
            "\"fmm_setup_seconds\": %.6f, "
            "\"fmm_release_seconds\": %.6f,\n",
            r.ace_setup_seconds, r.ace_release_seconds, r.fmm_setup_seconds, r.fmm_release_seconds);
        std::printf(
            "     \"far_field_path\": \"%s\", \"far_field_error\": %.6e, \"translation_error\": "
            "%.6e, "
            "\"wave_error\": %.6e,\n",
            r.far_field_path.c_str(), r.far_field_error, r.translation_error, r.wave_error);
        std::printf(
            "     \"runtime_counts\": %s, \"live_after_release\": %llu, \"refused_releases\": "
            "%llu}%s\n",
            r.runtime_counts ? "true" : "false",
            static_cast<unsigned long long>(r.live_after_release),
            static_cast<unsigned long long>(r.refused_releases), i + 1 < results.size() ? "," : "");
    }
    std::printf("  ]\n}\n");
}

bool returned_everything(const Result &r) {
    return !r.runtime_counts || (r.live_after_release == 0 && r.refused_releases == 0);
}

}  // namespace

int main(int argc, char **argv) {
    const Options o = parse(argc, argv);
    const bool terminal = isatty(fileno(stderr)) != 0;
    try {
        const auto library = aceops::tool::load_library(o.library);
        std::vector<int> orders;
        if (o.command == "demo")
            orders.push_back(o.config.order);
        else
            for (int p = 1; p <= o.max_order; ++p) orders.push_back(p);
        std::vector<Result> results;
        bool clean = true;
        if (o.command == "sweep" && !o.json)
            std::printf(
                "aceops sweep: levels %d..%d of a uniform octree to level %d, k = %.4f, near width "
                "%d\n\n"
                "%3s %5s %12s %12s %12s %14s %14s %14s\n",
                o.config.first_level, o.config.last_level, o.config.finest_level, o.config.k,
                o.config.near_width, "P", "N", "set-up s", "release s", "MiB", "far field",
                "translation", "plane waves");
        for (int p : orders) {
            Config config = o.config;
            config.order = p;
            if (terminal && p >= 10) std::fprintf(stderr, "aceops: setting up order %d ...\r", p);
            const Result r = aceops::tool::run(library, config);
            if (terminal && p >= 10) std::fprintf(stderr, "%40s\r", "");
            clean = clean && returned_everything(r);
            if (o.command == "sweep" && !o.json) {
                std::printf(
                    "%3d %5d %12.4f %12.4f %12s %14.3e %14.3e %14.3e\n", p, r.term_count,
                    r.ace_setup_seconds + r.fmm_setup_seconds,
                    r.ace_release_seconds + r.fmm_release_seconds,
                    megabytes(r.runtime_counts ? r.runtime_bytes : r.component_bytes).c_str(),
                    r.far_field_error, r.translation_error, r.wave_error);
                std::fflush(stdout);
            }
            results.push_back(r);
        }
        if (o.json)
            print_json(o, results, orders);
        else if (o.command == "demo")
            print_demo(o, results.front());
        if (!clean) std::fprintf(stderr, "aceops: release did not return every block\n");
        return clean ? 0 : 1;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "aceops: %s\n", error.what());
        return 1;
    }
}
