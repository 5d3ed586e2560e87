/*
 * Maps the ACEOPS_CHECK variable to a CheckMode by exact string comparison.
 */
#include "boundary/environment.h"

#include <cstdlib>
#include <cstring>

namespace aceops::boundary {

CheckMode check_mode() {
    const char *value = std::getenv("ACEOPS_CHECK");
    if (value == nullptr) return CheckMode::standard;
    // The whole string must match, so "01" or "true" falls through to standard.
    if (std::strcmp(value, "1") == 0) return CheckMode::checked;
    if (std::strcmp(value, "0") == 0) return CheckMode::silent;
    return CheckMode::standard;
}

}  // namespace aceops::boundary
