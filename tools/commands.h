// The tool's commands: demo, sweep, bench, check and plan, each with its
// options and how it runs.
#ifndef ACEOPS_TOOLS_COMMANDS_H
#define ACEOPS_TOOLS_COMMANDS_H

#include <vector>

#include "command.h"

namespace aceops::tool {

// In the order 'aceops --help' lists them.
const std::vector<Command> &commands();

}  // namespace aceops::tool

#endif
