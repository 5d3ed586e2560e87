#include "boundary/report.h"

#include <cstdio>
#include <cstdlib>

namespace aceops::boundary {

namespace {
void print_line(const char *entry_point, const std::string &message) {
    std::fprintf(stderr, "aceops: %s: %s\n", entry_point, message.c_str());
}
}  // namespace

void fail_bad_input(const char *entry_point, const std::string &message) {
    print_line(entry_point, message);
    // _Exit runs no destructor or exit handler of the host's, which may hold
    // the very records we refused; the host's buffered output must not be lost.
    std::fflush(nullptr);
    std::_Exit(bad_input_status);
}

void warn(const char *entry_point, const std::string &message) {
    print_line(entry_point, message);
    std::fflush(stderr);
}

void fail_inside(const char *entry_point, const std::string &what) {
    print_line(entry_point, "failed inside the library (" + what +
                                "); this is a fault of aceops: please report it with the records "
                                "of the call");
    std::fflush(nullptr);
    std::abort();
}

}  // namespace aceops::boundary
