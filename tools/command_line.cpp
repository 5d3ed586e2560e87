#include "command_line.h"

#include <CLI/CLI.hpp>
#include <cstddef>
#include <string>

#include "option_rules.h"
#include "version.h"

namespace aceops::tool {

namespace {

// "demo, sweep and bench"
std::string command_names(const std::vector<Command> &commands) {
    std::string names;
    for (std::size_t i = 0; i < commands.size(); ++i)
        names += (i == 0                     ? ""
                  : i + 1 == commands.size() ? " and "
                                             : ", ") +
                 std::string(commands[i].name);
    return names;
}

// The options CLI11 has read a value for, in the order it handles them:
// those before any command, then the command's, each in declared order.
std::vector<CLI::Option *> given_options(CLI::App &app, CLI::App *command) {
    std::vector<CLI::Option *> given;
    for (CLI::App *scope : {&app, command})
        if (scope != nullptr)
            for (CLI::Option *option : scope->get_options())
                if (option->count() > 0) given.push_back(option);
    return given;
}

// One line for what CLI11 found wrong, told by the kind of error and worked
// out from what it read, with the command and option it concerns. `own` is
// the command CLI11 read, if it got that far.
[[noreturn]] void explain(CLI::App &app, CLI::App *own, const std::vector<Command> &commands,
                          const CLI::ParseError &error, int argc, char **argv) {
    const std::string command = own != nullptr ? own->get_name() : "";
    const std::string in = command.empty() ? "" : command + ": ";
    CLI::App &scope = own != nullptr ? *own : app;
    auto option_named = [&](const std::string &name) {
        CLI::Option *option = scope.get_option_no_throw(name);
        return option != nullptr ? option : app.get_option_no_throw(name);
    };
    if (const auto *broken = dynamic_cast<const BrokenRule *>(&error))
        option_error(command, broken->option, broken->rule, broken->value);
    const std::vector<std::string> unread = app.remaining(true);
    if (dynamic_cast<const CLI::RequiredError *>(&error) != nullptr && own == nullptr) {
        for (const std::string &word : unread)
            if (word.empty() || word[0] != '-')
                usage_error("", "unknown command '" + word + "'; the commands are " +
                                    command_names(commands));
        usage_error("", "no command given; the commands are " + command_names(commands));
    }
    if (dynamic_cast<const CLI::ExtrasError *>(&error) != nullptr && !unread.empty()) {
        const std::string &word = unread.front();
        if (word.size() < 2 || word[0] != '-')
            usage_error(command, in + "unexpected argument '" + word + "'");
        const std::string name = word.substr(0, word.find('='));
        for (const CLI::App *other : app.get_subcommands({}))
            if (other != own && other->get_option_no_throw(name) != nullptr)
                usage_error(command, subject(command, name) + ": not an option of " +
                                         (command.empty() ? "aceops" : command) +
                                         " (it is one of " + other->get_name() + ")");
        usage_error(command, in + "unknown option " + name);
    }
    if (dynamic_cast<const CLI::ExcludesError *>(&error) != nullptr) {
        // The first given option, in the order they were declared, with a
        // given one it excludes: "--source-file and --sources".
        for (const CLI::Option *option : given_options(app, own))
            for (const CLI::Option *excluded : option->get_excludes())
                if (excluded->count() > 0)
                    usage_error(command, subject(command, option->get_name()) + " and " +
                                             excluded->get_name() +
                                             " exclude each other: give one of them");
    }
    if (dynamic_cast<const CLI::ArgumentMismatch *>(&error) != nullptr) {
        // The command line ran out before a value of its last option (which
        // then has none), or an option was given more values than it takes.
        CLI::Option *option = nullptr;
        for (int i = argc - 1; i > 0; --i) {
            const std::string word = argv[i];
            const auto equals = word.find('=');
            CLI::Option *named = option_named(word.substr(0, equals));
            if (named == nullptr || named->get_expected_max() == 0) continue;
            const bool ends_bare =
                i == argc - 1 && (equals == std::string::npos || equals + 1 == word.size());
            if (ends_bare || named->count() == 0) option = named;
            break;
        }
        for (CLI::Option *given : given_options(app, own))
            if (option == nullptr && given->get_expected_max() > 0 &&
                given->count() > static_cast<std::size_t>(given->get_expected_max()))
                option = given;
        if (option != nullptr)
            usage_error(command, subject(command, option->get_name()) +
                                     " needs a value: " + rule_of(*option));
    }
    if (dynamic_cast<const CLI::ConversionError *>(&error) != nullptr) {
        // Every value an option takes is read by its rule first: what CLI11
        // could not convert is the value of a switch, "--json=x".
        for (const CLI::Option *option : given_options(app, own)) {
            if (option->get_expected_max() != 0) continue;
            try {
                option->as<bool>();
            } catch (const CLI::ConversionError &) {
                std::string values;
                for (const std::string &value : option->results())
                    values += (values.empty() ? "" : ",") + value;
                usage_error(command, subject(command, option->get_name()) +
                                         " is a switch: give it alone, not '" + option->get_name() +
                                         "=" + values + "'");
            }
        }
    }
    usage_error(command, in + error.what());
}

}  // namespace

std::optional<int> read_command_line(int argc, char **argv, const std::vector<Command> &commands,
                                     Options &o) {
    CLI::App app{
        "aceops: set up and release libaceops operators on a uniform octree, as a host does, "
        "and report what was built, its cost and its accuracy.\n"
        "Exit status: 0 done, 1 failed (a block not returned, a plot not drawn), 2 bad command "
        "line or point file, 3 refused for memory, 4 inaccurate (under --strict; plan: no "
        "order meets --eps), 5 the library cannot be loaded.",
        "aceops"};
    app.set_version_flag("--version", "aceops " + version());
    app.require_subcommand(1);
    app.fallthrough();
    follows(app.add_option("--library", o.library,
                           "libaceops.so.0 to load (default $ACEOPS_LIBRARY, else the library "
                           "installed or built beside this tool)")
                ->type_name("FILE"),
            file_name("the file name of a libaceops.so.0"));
    app.add_flag("--json", o.json, "machine-readable output (JSON) on standard output");
    std::vector<CLI::App *> subcommands;
    for (const Command &command : commands) {
        subcommands.push_back(app.add_subcommand(command.name, command.description));
        command.options(*subcommands.back(), o);
    }
    // The command CLI11 read: at most one, the first word that names one.
    auto read = [&]() -> std::size_t {
        for (std::size_t i = 0; i < subcommands.size(); ++i)
            if (subcommands[i]->parsed()) return i;
        return subcommands.size();
    };
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion &e) {
        return app.exit(e);
    } catch (const CLI::ParseError &e) {
        const std::size_t i = read();
        explain(app, i < subcommands.size() ? subcommands[i] : nullptr, commands, e, argc, argv);
    }
    const std::size_t i = read();
    o.command = &commands[i];
    if (o.command->complete != nullptr) o.command->complete(o, *subcommands[i]);
    return std::nullopt;
}

}  // namespace aceops::tool
