// `aceops check`: the method end to end (examples/method.c, the code the
// example host runs) on a configuration of the tool's options: the field
// through every stored operator against the direct sum, level by level.
#ifndef ACEOPS_TOOLS_CHECK_H
#define ACEOPS_TOOLS_CHECK_H

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "library.h"
#include "method.h"
#include "run.h"

namespace aceops::tool {

struct CheckOptions {
    int sources = 8192, observers = 1024;  // uniform in the root box
    int boxes = 32;                        // observer boxes evaluated; 0: all
    int leaf_capacity = 0;                 // 0: every box down to the finest level
    int wave_degree = -1;                  // L; -1: from k and the hybrid level's edge
    bool pair_list = false;                // level F lists its pairs (TRELK)
    double tolerance = 1e-2;               // --strict fails above it
    double eps = 0;                        // plan: the error to meet
    int ranks = 0;                         // plan: processes sharing the tree; 0: one, not asked
};

// The options of check (and of plan, which shares the point counts and seed).
void add_check_options(CLI::App &command, CheckOptions &options, Config &config);

// The method's options for a configuration: the hybrid level's L and node
// counts filled in where the configuration leaves them open.
MethodOptions method_options(const Config &config, const CheckOptions &options);

// The points of a configuration: uniform in the root box, seeded.
struct PointSets {
    std::vector<double> source_x, source_q, observer_x;
    MethodPoints sources() const;
    MethodPoints observers() const;
};
PointSets uniform_points(const Config &config, int sources, int observers);

// A clock for the set-up times.
double steady_seconds();

// The command, output included; returns the exit status.
int run_check(const Library &library, const std::string &library_path, const Config &config,
              const CheckOptions &options, bool json, bool strict, const std::string &max_memory);

}  // namespace aceops::tool

#endif
