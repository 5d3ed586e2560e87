// Standard error is the library's only channel to a person. Every line names
// the entry point first, so a host that calls several can tell them apart.
#ifndef ACEOPS_BOUNDARY_REPORT_H
#define ACEOPS_BOUNDARY_REPORT_H

#include <string>

namespace aceops::boundary {

// Exit status of a call stopped on input the host must correct (sysexits'
// EX_DATAERR).
constexpr int bad_input_status = 65;

// Prints "aceops: <entry point>: <message>", flushes every C stream and ends
// the process with bad_input_status. Nothing of the library runs after it.
[[noreturn]] void fail_bad_input(const char *entry_point, const std::string &message);

// The same line, and the call goes on.
void warn(const char *entry_point, const std::string &message);

// A failure inside the library that no input of the host explains: the
// line, then abort(), so that a core dump shows where.
[[noreturn]] void fail_inside(const char *entry_point, const std::string &what);

}  // namespace aceops::boundary

#endif
