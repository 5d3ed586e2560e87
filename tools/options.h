// What the command line says: the command it names, the options every
// command shares and those of each command, defaults filled in.
#ifndef ACEOPS_TOOLS_OPTIONS_H
#define ACEOPS_TOOLS_OPTIONS_H

#include <string>

#include "bench.h"
#include "config.h"
#include "method_config.h"

namespace aceops::tool {

struct Command;

struct Options {
    const Command *command = nullptr;  // the one named, from the table
    std::string library;
    bool json = false, strict = false;
    std::string max_memory, levels, plot;
    Config config;
    int max_order = 12, repetitions = 5;  // sweep
    BenchOptions bench;
    CheckOptions method;  // check and plan
};

}  // namespace aceops::tool

#endif
