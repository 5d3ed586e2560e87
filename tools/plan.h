// `aceops plan --eps E`: the smallest order P, and the plane-wave degree L of
// a hybrid level, whose error on a worst-case sample of a configuration is at
// most E; what that costs; and what stops a level from reaching E.
#ifndef ACEOPS_TOOLS_PLAN_H
#define ACEOPS_TOOLS_PLAN_H

#include <CLI/CLI.hpp>
#include <string>

#include "config.h"
#include "library.h"
#include "method_config.h"

namespace aceops::tool {

void add_plan_options(CLI::App &command, CheckOptions &options);

int run_plan(const Library &library, const std::string &library_path, const Config &config,
             const CheckOptions &options, bool json);

}  // namespace aceops::tool

#endif
