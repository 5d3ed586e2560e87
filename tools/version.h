// The tool's version: that of the libaceops headers it was built with.
#ifndef ACEOPS_TOOLS_VERSION_H
#define ACEOPS_TOOLS_VERSION_H

#include <string>

#include "aceops/aceops.h"

namespace aceops::tool {

// "MAJOR.MINOR.PATCH", as --version says it and the JSON documents carry it.
inline std::string version() {
    return std::to_string(ACEOPS_VERSION_MAJOR) + "." + std::to_string(ACEOPS_VERSION_MINOR) + "." +
           std::to_string(ACEOPS_VERSION_PATCH);
}

}  // namespace aceops::tool

#endif
