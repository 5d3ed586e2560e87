// `aceops check`: the method end to end (examples/multilevel_method.c, the
// code the example host runs) on a configuration of the tool's options: the field
// through every stored operator against the direct sum, level by level.
#ifndef ACEOPS_TOOLS_CHECK_H
#define ACEOPS_TOOLS_CHECK_H

#include <CLI/CLI.hpp>
#include <string>

#include "config.h"
#include "library.h"
#include "method_config.h"

namespace aceops::tool {

// The options of check alone.
void add_check_options(CLI::App &command, CheckOptions &options, Config &config);

// The command, output included; returns the exit status.
int run_check(const Library &library, const std::string &library_path, const Config &config,
              const CheckOptions &options, bool json, bool strict, const std::string &max_memory);

}  // namespace aceops::tool

#endif
