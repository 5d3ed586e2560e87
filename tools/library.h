// libaceops.so loaded by its exported names, as a host loads it.
#ifndef ACEOPS_TOOLS_LIBRARY_H
#define ACEOPS_TOOLS_LIBRARY_H

#include <stdexcept>
#include <string>
#include <utility>

#include "aceops/aceops.h"
#include "aceops_hostrt.h"

namespace aceops::tool {

struct Library {
    decltype(&ACE_ALGORITHM_1) ace_setup = nullptr;
    decltype(&ACE_ALGORITHM_3_1) ace_release = nullptr;
    decltype(&FMM_ACE_ALGORITHM_1) fmm_setup = nullptr;
    decltype(&FMM_ACE_ALGORITHM_3) fmm_release = nullptr;
    // From the stand-in run time; null when the host's own run time serves.
    decltype(&aceops_hostrt_statistics) statistics = nullptr;

    AceopsHostrtStatistics runtime_statistics() const;
};

// A library that cannot be found, opened or is not libaceops: what() is
// "cannot load <path>: <reason>".
struct LoadError : std::runtime_error {
    LoadError(std::string path, std::string reason)
        : std::runtime_error("cannot load " + path + ": " + reason),
          path(std::move(path)),
          reason(std::move(reason)) {}
    std::string path, reason;
};

// Loads the library at `path`; throws LoadError with the loader's message
// when it or an entry point cannot be found.
Library load_library(const std::string &path);

// The library the person chose: `given` (--library), else $ACEOPS_LIBRARY,
// else the one beside the tool; `path` is set to it. A LoadError also says
// who named it and what to do.
Library load_chosen_library(const std::string &given, std::string &path);

// The folder of the running executable.
std::string executable_directory();

// The library beside this executable: <bin>/../lib/libaceops.so.0 when
// installed, the build tree's when built. Throws LoadError naming the places
// looked at when there is none.
std::string default_library();

}  // namespace aceops::tool

#endif
