// libaceops.so loaded by its exported names, as a host loads it.
#ifndef ACEOPS_TOOLS_LIBRARY_H
#define ACEOPS_TOOLS_LIBRARY_H

#include <string>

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

// Loads the library at `path`; throws std::runtime_error with the loader's
// message when it or an entry point cannot be found.
Library load_library(const std::string &path);

// The folder of the running executable.
std::string executable_directory();

// The library beside this executable: <bin>/../lib/libaceops.so.0 when
// installed, the build tree's when built. Throws std::runtime_error naming
// the places looked at when there is none.
std::string default_library();

}  // namespace aceops::tool

#endif
