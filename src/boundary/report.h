// Lines for the person behind the host: standard error is the library's
// only channel to them. Each line starts with "aceops: " and the entry point.
#ifndef ACEOPS_BOUNDARY_REPORT_H
#define ACEOPS_BOUNDARY_REPORT_H

#include <string>

namespace aceops::boundary {

// Input the host promised and did not keep: one line, then the process ends
// with status 65 (the data error of sysexits).
[[noreturn]] void fail_bad_input(const char *entry_point, const std::string &message);

// One line; the call goes on.
void warn(const char *entry_point, const std::string &message);

}  // namespace aceops::boundary

#endif
