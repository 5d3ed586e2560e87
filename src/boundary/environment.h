// The environment variables a host sets for the library, read afresh on
// every call (nothing is kept between calls).
#ifndef ACEOPS_BOUNDARY_ENVIRONMENT_H
#define ACEOPS_BOUNDARY_ENVIRONMENT_H

namespace aceops::boundary {

// ACEOPS_CHECK: "1" checked (validate inputs, make findings fatal), "0"
// silent (no finding is printed), unset or anything else standard.
enum class CheckMode { standard, checked, silent };
CheckMode check_mode();

}  // namespace aceops::boundary

#endif
