// The aceops tool: loads libaceops.so by its exported entry points, exactly as
// a host does, builds ACE operators and FMM-ACE tables on a uniform octree, and
// reports what was built, how long it took and how accurate it is.
//
// Where a command lives: commands.cpp holds the table of commands, each row
// its name, its options, how they are completed and how it runs (demo and
// sweep through run.cpp and run_report.cpp, bench through bench.cpp, check and
// plan through check.cpp and plan.cpp); command_line.cpp reads the command
// line against that table. main() reads the command line and runs the
// command it names.
#include <cstdio>
#include <exception>

#include "command_line.h"
#include "commands.h"
#include "exit_status.h"
#include "library.h"

int main(int argc, char **argv) {
    namespace tool = aceops::tool;
    tool::Options options;
    if (const auto status = tool::read_command_line(argc, argv, tool::commands(), options))
        return *status;
    const char *command = options.command->name;
    try {
        return options.command->run(options);
    } catch (const tool::LoadError &error) {
        std::fprintf(stderr, "aceops: %s: %s\n", command, error.what());
        return tool::exit_no_library;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "aceops: %s: %s\n", command, error.what());
        return tool::exit_failed;
    }
}
