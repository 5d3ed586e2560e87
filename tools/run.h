// One configuration of the tool: build a uniform octree, set up the ACE
// operators and the FMM-ACE tables through the library, measure what was
// built and how accurate it is, release everything.
#ifndef ACEOPS_TOOLS_RUN_H
#define ACEOPS_TOOLS_RUN_H

#include <cstdint>
#include <string>
#include <vector>

#include "config.h"
#include "library.h"
#include "uniform_octree.h"

namespace aceops::tool {

struct Component {
    std::string name;
    std::string shape;
    uint64_t bytes;
};

struct Result {
    int term_count = 0;
    int directions = 0;
    std::vector<Component> components;
    uint64_t component_bytes = 0;  // sum over the components listed
    uint64_t runtime_bytes = 0;    // what the run time holds after both set-ups
    uint64_t runtime_blocks = 0;
    double ace_setup_seconds = 0, ace_release_seconds = 0;
    double fmm_setup_seconds = 0, fmm_release_seconds = 0;
    std::string far_field_path;  // which operators the far-field check used
    int far_field_level = 0;     // the coarsest level of that path
    double far_field_level_edge = 0;
    double far_field_error = 0;    // max |field - direct| / max |direct|
    double translation_error = 0;  // one translation alone, same measure
    double wave_error = 0;         // plane-wave tables vs exact exponentials
    uint64_t live_after_release = 0;
    uint64_t refused_releases = 0;
    bool runtime_counts = false;  // the stand-in's counters were available
};

// Both set-ups on `tree` (built for the same finest level and near width),
// the checks, both releases; then `repetitions - 1` more set-ups and
// releases, so that each time is a median of `repetitions`.
Result run_configuration(const Library &library, const UniformOctree &tree, const Config &config,
                         int repetitions = 1);

}  // namespace aceops::tool

#endif
