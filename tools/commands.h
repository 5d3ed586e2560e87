// Running the command the command line names: the library it loads, the
// runs, and how they end.
#ifndef ACEOPS_TOOLS_COMMANDS_H
#define ACEOPS_TOOLS_COMMANDS_H

#include "command_line.h"

namespace aceops::tool {

// Runs `options.command`; returns the exit status. Throws LoadError when the
// library cannot be loaded, and what a run throws when it fails (with its
// JSON already printed under --json).
int run_command(const Options &options);

}  // namespace aceops::tool

#endif
