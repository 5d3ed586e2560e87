// The aceops tool: loads libaceops.so by its exported entry points, exactly as
// a host does, builds ACE operators and FMM-ACE tables on a uniform octree, and
// reports what was built, how long it took and how accurate it is.
//
// Where a command lives: command_line.cpp declares its options as a CLI11
// subcommand (add_demo, add_sweep, ...; check and plan add theirs from
// check.cpp and plan.cpp) and fills in its defaults (finish); commands.cpp
// runs it (run_orders for demo and sweep, run_bench, run_method); report.cpp
// prints what demo, sweep and bench found. main() reads the command line and
// runs the command.
#include <cstdio>
#include <exception>

#include "command_line.h"
#include "commands.h"
#include "exit_status.h"
#include "library.h"

int main(int argc, char **argv) {
    namespace tool = aceops::tool;
    tool::Options options;
    if (const auto status = tool::read_command_line(argc, argv, options)) return *status;
    try {
        return tool::run_command(options);
    } catch (const tool::LoadError &error) {
        std::fprintf(stderr, "aceops: %s: %s\n", options.command.c_str(), error.what());
        return tool::exit_no_library;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "aceops: %s: %s\n", options.command.c_str(), error.what());
        return tool::exit_failed;
    }
}
