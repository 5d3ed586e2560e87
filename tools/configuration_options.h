// The options that shape a configuration, which demo, sweep, check and plan
// share, and how each of these commands completes them once the command line
// is read: its defaults for what was not given, then the checks that no
// option makes alone.
#ifndef ACEOPS_TOOLS_CONFIGURATION_OPTIONS_H
#define ACEOPS_TOOLS_CONFIGURATION_OPTIONS_H

#include <CLI/CLI.hpp>

#include "options.h"

namespace aceops::tool {

void add_configuration(CLI::App &command, Options &options);

// An octree to level 3, levels 2..3, the hybrid level just above the finest.
void complete_demo(Options &options, const CLI::App &command);
// An octree to level 4, its two finest levels, the hybrid level just above.
void complete_sweep(Options &options, const CLI::App &command);
// check and plan: an octree to level 4 (or of the host's points), order 6,
// levels 2..finest, no hybrid level unless --fmm-level names the one just
// above the ACE levels.
void complete_method(Options &options, const CLI::App &command);

}  // namespace aceops::tool

#endif
