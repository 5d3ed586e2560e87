// What the host's environment asks of the library. Read on every call, so a
// host may change it between calls; nothing is cached.
#ifndef ACEOPS_BOUNDARY_ENVIRONMENT_H
#define ACEOPS_BOUNDARY_ENVIRONMENT_H

namespace aceops::boundary {

// ACEOPS_CHECK: "1" checks every guarantee the host owes before a call does
// any work and makes doubtful results fatal; "0" silences the warnings;
// unset or any other value is the standard behaviour.
enum class CheckMode { standard, checked, silent };

CheckMode check_mode();

}  // namespace aceops::boundary

#endif
