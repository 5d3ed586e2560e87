/*
 * Writes the sweep's JSON to a temporary file, spawns the script with that file as input and the
 * PNG's path as last argument, and gathers the script's standard error through a pipe. Exit status
 * 0 becomes an empty string; anything else becomes one line, taken from the script's last words
 * or, if it said nothing, from its wait status. The file is removed on every path that created it.
 */
#include "plot.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "library.h"

extern char **environ;

namespace aceops::tool {

std::string draw_plot(const std::string &sweep_json, const std::string &png) {
    const std::string script = executable_directory() + "/aceops-plot";
    if (access(script.c_str(), X_OK) != 0)
        return "aceops-plot is not beside the tool (" + script + "); reinstall aceops";
    char name[] = "/tmp/aceops-sweep-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) return std::string("cannot make a file in /tmp: ") + std::strerror(errno);
    // mkstemp serves only to claim a unique name; the stream below opens the file again by that
    // name.
    close(fd);
    std::ofstream(name) << sweep_json << '\n';

    // Its standard error comes back through a pipe, to be said in our line.
    int channel[2];
    if (pipe(channel) != 0) {
        std::remove(name);
        return std::string("cannot make a pipe: ") + std::strerror(errno);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, channel[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, channel[0]);
    posix_spawn_file_actions_addclose(&actions, channel[1]);
    std::string input = name;
    std::vector<char *> args = {const_cast<char *>(script.c_str()), const_cast<char *>("--input"),
                                input.data(), const_cast<char *>(png.c_str()), nullptr};
    pid_t child = 0;
    const int spawned =
        posix_spawn(&child, script.c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its own write end before reading: read reports the end of the pipe only
    // once no process holds that end open.
    close(channel[1]);
    std::string said;
    char buffer[4096];
    // Drained before waitpid, since a child blocked on a full pipe would never exit. An
    // interrupted read is tried again.
    for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) != 0;)
        if (n > 0)
            said.append(buffer, static_cast<std::size_t>(n));
        else if (errno != EINTR)
            break;
    close(channel[0]);
    int status = -1;
    if (spawned == 0) waitpid(child, &status, 0);
    std::remove(name);
    if (spawned != 0)
        return "cannot run " + script + ": " + std::strerror(spawned) +
               " (it needs /usr/bin/python3 with matplotlib: apt-get install python3-matplotlib)";
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
    // Its last line says why, as "aceops-plot: <reason>".
    while (!said.empty() && said.back() == '\n') said.pop_back();
    // With a single line find_last_of gives npos, and npos + 1 wraps to 0, so the whole text is
    // kept.
    said = said.substr(said.find_last_of('\n') + 1);
    const std::string lead = "aceops-plot: ";
    if (said.compare(0, lead.size(), lead) == 0) said.erase(0, lead.size());
    if (!said.empty()) return said;
    return WIFSIGNALED(status)
               ? "aceops-plot was ended by signal " + std::to_string(WTERMSIG(status))
               : "aceops-plot failed with status " + std::to_string(WEXITSTATUS(status)) +
                     " and said nothing";
}

}  // namespace aceops::tool
