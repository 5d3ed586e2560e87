// A command of the tool, as one row of the table in commands.cpp: the word
// that names it, its line in 'aceops --help', the options it takes, how what
// was not given is filled in, and how it runs.
#ifndef ACEOPS_TOOLS_COMMAND_H
#define ACEOPS_TOOLS_COMMAND_H

namespace CLI {
class App;
}

namespace aceops::tool {

struct Options;

struct Command {
    const char *name;
    const char *description;
    // Declares its options on its CLI11 subcommand, read into `options`.
    void (*options)(CLI::App &command, Options &options);
    // Once the command line is read: the defaults of what was not given and
    // the checks no option makes alone; a mistake ends the tool in one line
    // (exit_usage). Null: nothing to complete.
    void (*complete)(Options &options, const CLI::App &command);
    // Runs it; returns the exit status. Throws LoadError when the library
    // cannot be loaded, and what a run throws when it fails (with its JSON
    // already printed under --json).
    int (*run)(const Options &options);
};

}  // namespace aceops::tool

#endif
