// How a run of the tool ends: the statuses 'aceops --help' lists, the same
// for every command.
#ifndef ACEOPS_TOOLS_EXIT_STATUS_H
#define ACEOPS_TOOLS_EXIT_STATUS_H

namespace aceops::tool {

enum : int {
    exit_ok = 0,
    exit_failed = 1,      // a block not returned, a plot not drawn
    exit_usage = 2,       // a bad command line
    exit_refused = 3,     // the set-up would not fit in memory
    exit_inaccurate = 4,  // under --strict
    exit_no_library = 5
};

}  // namespace aceops::tool

#endif
