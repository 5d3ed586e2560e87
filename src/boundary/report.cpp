#include "boundary/report.h"

#include <cstdio>
#include <cstdlib>

namespace aceops::boundary {

namespace {
constexpr int data_error = 65;
}

[[noreturn]] void fail_bad_input(const char *entry_point, const std::string &message) {
    warn(entry_point, message);
    // What the host printed so far is not lost; then no handler of the
    // host's runs on a process whose input is known to be wrong.
    std::fflush(nullptr);
    std::_Exit(data_error);
}

void warn(const char *entry_point, const std::string &message) {
    std::fprintf(stderr, "aceops: %s: %s\n", entry_point, message.c_str());
    std::fflush(stderr);
}

}  // namespace aceops::boundary
