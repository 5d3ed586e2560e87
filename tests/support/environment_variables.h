// Setting and clearing environment variables from tests, on Linux and on
// Windows, whose C run time has _putenv_s in place of setenv and unsetenv.
// On Windows a variable set to "" is cleared.
#ifndef ACEOPS_TESTS_ENVIRONMENT_VARIABLES_H
#define ACEOPS_TESTS_ENVIRONMENT_VARIABLES_H

#include <cstdlib>

namespace aceops::test {

inline void set_variable(const char *name, const char *value) {
#if defined(_WIN32)
    _putenv_s(name, value);
#else
    setenv(name, value, 1);
#endif
}

inline void clear_variable(const char *name) {
#if defined(_WIN32)
    _putenv_s(name, "");
#else
    unsetenv(name);
#endif
}

}  // namespace aceops::test

#endif
