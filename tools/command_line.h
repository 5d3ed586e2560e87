// The tool's command line, read against the table of its commands: one
// line for a mistake, whatever CLI11 found wrong.
#ifndef ACEOPS_TOOLS_COMMAND_LINE_H
#define ACEOPS_TOOLS_COMMAND_LINE_H

#include <optional>
#include <vector>

#include "command.h"
#include "options.h"

namespace aceops::tool {

// Reads the command line into `options`: the command it names among
// `commands`, completed with that command's defaults where it gave none. A
// mistake ends the tool here: one line on standard error, exit_usage.
// Returns the exit status when answering the command line was all there was
// to do (--help, --version).
std::optional<int> read_command_line(int argc, char **argv, const std::vector<Command> &commands,
                                     Options &options);

}  // namespace aceops::tool

#endif
