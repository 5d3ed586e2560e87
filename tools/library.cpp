/*
 * Finds the library, opens it and resolves the entry points the tool calls. load_chosen_library
 * picks the path, falling back on default_library, which looks relative to the executable, and
 * hands it to load_library, which fills a Library with function pointers. Failures to find or load
 * travel as LoadError, to which load_chosen_library adds where the path came from.
 */
#include "library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace aceops::tool {

namespace {
template <class F>
F entry(void *handle, const std::string &path, const char *name) {
    void *address = dlsym(handle, name);
    if (address == nullptr) {
        // Closed before throwing, since load_library does no cleanup of its own; on success the
        // handle stays open, as the address is valid only while the library is loaded.
        dlclose(handle);
        throw LoadError(path,
                        std::string("it has no entry point ") + name + ", so it is not libaceops");
    }
    return reinterpret_cast<F>(address);
}
}  // namespace

AceopsHostrtStatistics Library::runtime_statistics() const {
    AceopsHostrtStatistics s;
    std::memset(&s, 0, sizeof s);
    // Without the optional entry point the statistics read as zeros.
    if (statistics != nullptr) statistics(&s);
    return s;
}

std::string executable_directory() {
    std::vector<char> path(4096);
    // readlink adds no terminating null, so the string is built from the length it returns.
    const ssize_t n = readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (n <= 0) return ".";
    const std::string exe(path.data(), static_cast<std::size_t>(n));
    return exe.substr(0, exe.find_last_of('/'));
}

std::string default_library() {
    const std::string here = executable_directory();
    // Relative to the executable: installed (bin -> lib), then in the build tree.
    const std::string candidates[] = {here + "/" ACEOPS_INSTALLED_LIBRARY,
                                      here + "/" ACEOPS_BUILD_LIBRARY};
    for (const auto &path : candidates)
        if (access(path.c_str(), R_OK) == 0)
            return std::filesystem::path(path).lexically_normal().string();
    throw LoadError("libaceops.so.0",
                    "it is neither at " + candidates[0] + " nor at " + candidates[1]);
}

Library load_chosen_library(const std::string &given, std::string &path) {
    const char *environment = std::getenv("ACEOPS_LIBRARY");
    try {
        // --library wins over $ACEOPS_LIBRARY, and the search runs only when neither is set. path
        // is assigned before loading, so the caller has it even if loading fails.
        path = !given.empty() ? given : environment ? environment : default_library();
        return load_library(path);
    } catch (const LoadError &error) {
        const std::string source = !given.empty() ? ", named by --library"
                                   : environment  ? ", named by $ACEOPS_LIBRARY"
                                                  : " beside the tool";
        throw LoadError(error.path + source, error.reason +
                                                 "; name a libaceops.so.0 with --library or "
                                                 "$ACEOPS_LIBRARY");
    }
}

Library load_library(const std::string &path) {
    // RTLD_NOW makes unresolved functions fail here, not at their first call; RTLD_LOCAL keeps the
    // library's symbols out of the global scope.
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        // The loader's message starts with the path, said already.
        std::string reason = dlerror();
        // The 2 counts the colon and space; a message of another form is kept whole.
        if (reason.compare(0, path.size() + 2, path + ": ") == 0) reason.erase(0, path.size() + 2);
        throw LoadError(path, reason);
    }
    // These four entry points are required; the statistics one may be null, hence the plain dlsym
    // for it.
    Library lib;
    lib.ace_setup = entry<decltype(lib.ace_setup)>(handle, path, "ACE_ALGORITHM_1");
    lib.ace_release = entry<decltype(lib.ace_release)>(handle, path, "ACE_ALGORITHM_3_1");
    lib.fmm_setup = entry<decltype(lib.fmm_setup)>(handle, path, "FMM_ACE_ALGORITHM_1");
    lib.fmm_release = entry<decltype(lib.fmm_release)>(handle, path, "FMM_ACE_ALGORITHM_3");
    // The stand-in is the library's own dependency: searched through its handle.
    lib.statistics =
        reinterpret_cast<decltype(lib.statistics)>(dlsym(handle, "aceops_hostrt_statistics"));
    return lib;
}

}  // namespace aceops::tool
