// The tool's command line: every command's options, the rules their values
// follow, the defaults of what was not given, and one line for a mistake.
#ifndef ACEOPS_TOOLS_COMMAND_LINE_H
#define ACEOPS_TOOLS_COMMAND_LINE_H

#include <optional>
#include <string>

#include "bench.h"
#include "check.h"
#include "run.h"

namespace aceops::tool {

struct Options {
    std::string command;
    std::string library;
    bool json = false, strict = false;
    std::string max_memory, levels, plot;
    Config config;
    int max_order = 12, repetitions = 5;
    BenchOptions bench;
    CheckOptions method;  // check and plan
};

// Reads the command line into `options`, with the command's defaults filled
// in where it gave none. A mistake ends the tool here: one line on standard
// error, exit_usage. Returns the exit status when answering the command line
// was all there was to do (--help, --version).
std::optional<int> read_command_line(int argc, char **argv, Options &options);

}  // namespace aceops::tool

#endif
