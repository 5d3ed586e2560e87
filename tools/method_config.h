// What check and plan share: the points of a configuration (uniform in the
// root box, or the host's own from files, placed in it), the options of the
// tree they build, and the method's options for a configuration.
#ifndef ACEOPS_TOOLS_METHOD_CONFIG_H
#define ACEOPS_TOOLS_METHOD_CONFIG_H

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "config.h"
#include "multilevel_method.h"

namespace aceops::tool {

// The points of a configuration: uniform in the root box, seeded, or the
// host's own from files, moved into the root box.
struct PointSets {
    std::vector<double> source_x, source_q, source_q_imaginary, observer_x;
    MethodPoints sources() const;
    MethodPoints observers() const;
};

// Where the points of files sit: the root box's corner in the files'
// coordinates (its edge is the finest box edge times 2^finest).
struct OwnPoints {
    std::string source_file, observer_file;  // empty: uniform points, by count
    PointSets points;                        // moved by -corner
    double corner[3] = {0, 0, 0};
};

struct CheckOptions {
    int sources = 8192, observers = 1024;  // uniform in the root box
    int boxes = 256;                       // observer boxes evaluated; 0: all
    int leaf_capacity = 0;                 // 0: every box down to the finest level
    int wave_degree = -1;                  // L; -1: from k and the hybrid level's edge
    bool pair_list = false;                // level F lists its pairs (TRELK)
    int root_level = 0;                    // the tree record's, when given
    bool root_level_given = false;         // not given: F - 3, offsets on every level
    double tolerance = 1e-2;               // --strict fails above it
    double eps = 0;                        // plan: the error to meet
    OwnPoints own;                         // files named by --source-file, --observer-file
    int ranks = 0;                         // plan: processes sharing the tree; 0: one, not asked
};

// The options of the tree that check and plan share: the point files, the
// leaf capacity, and which levels list their pairs.
void add_tree_options(CLI::App &command, CheckOptions &options);

// Reads the files the options name and places the root box around their
// points: its corner at their smallest coordinates, its edge from
// --box-edge when `edge_given`, else the smallest that holds them (the box
// edge of `config` is then set). The kind without a file is uniform in that
// box. Throws PointFileError ("--source-file F: line 3: ...") for a bad
// file and std::invalid_argument for points that do not fit.
void place_own_points(Config &config, CheckOptions &options, bool edge_given);
bool uses_files(const CheckOptions &options);

// The method's options for a configuration: the hybrid level's L and node
// counts filled in where the configuration leaves them open.
MethodOptions method_options(const Config &config, const CheckOptions &options);

// How the levels F..L of `m` translate, in words: "every ACE level by
// offsets (root_level = -1)" or "level 2 by its pairs, the other ACE levels
// by offsets (root_level = 0)".
std::string translation_form(const MethodOptions &m);
// The levels of F..L that list their pairs.
std::vector<int> pair_list_levels(const MethodOptions &m);

// The points a configuration runs on.
PointSets points_of(const Config &config, const CheckOptions &options);
PointSets uniform_points(const Config &config, int sources, int observers);

}  // namespace aceops::tool

#endif
