#include "library.h"

#include <dlfcn.h>

#include <cstring>
#include <stdexcept>

namespace aceops::tool {

namespace {
template <class F>
F entry(void *handle, const char *name) {
    void *address = dlsym(handle, name);
    if (address == nullptr)
        throw std::runtime_error(std::string("entry point ") + name + " not found");
    return reinterpret_cast<F>(address);
}
}  // namespace

AceopsHostrtStatistics Library::runtime_statistics() const {
    AceopsHostrtStatistics s;
    std::memset(&s, 0, sizeof s);
    if (statistics != nullptr) statistics(&s);
    return s;
}

Library load_library(const std::string &path) {
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) throw std::runtime_error("cannot load " + path + ": " + dlerror());
    Library lib;
    lib.ace_setup = entry<decltype(lib.ace_setup)>(handle, "ACE_ALGORITHM_1");
    lib.ace_release = entry<decltype(lib.ace_release)>(handle, "ACE_ALGORITHM_3_1");
    lib.fmm_setup = entry<decltype(lib.fmm_setup)>(handle, "FMM_ACE_ALGORITHM_1");
    lib.fmm_release = entry<decltype(lib.fmm_release)>(handle, "FMM_ACE_ALGORITHM_3");
    // The stand-in is the library's own dependency: searched through its handle.
    lib.statistics =
        reinterpret_cast<decltype(lib.statistics)>(dlsym(handle, "aceops_hostrt_statistics"));
    return lib;
}

}  // namespace aceops::tool
