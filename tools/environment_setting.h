// A variable of the environment set for a scope: the library reads its
// settings (ACEOPS_NUM_THREADS, ACEOPS_CHECK) on every call.
#ifndef ACEOPS_TOOLS_ENVIRONMENT_SETTING_H
#define ACEOPS_TOOLS_ENVIRONMENT_SETTING_H

#include <cstdlib>
#include <string>

namespace aceops::tool {

// Sets `name` to `value` while it lives, then puts back what was there.
class EnvironmentSetting {
public:
    EnvironmentSetting(const char *name, const std::string &value) : name_(name) {
        if (const char *old = std::getenv(name)) saved_ = old, had_ = true;
        setenv(name, value.c_str(), 1);
    }
    ~EnvironmentSetting() {
        if (had_)
            setenv(name_.c_str(), saved_.c_str(), 1);
        else
            unsetenv(name_.c_str());
    }
    EnvironmentSetting(const EnvironmentSetting &) = delete;
    EnvironmentSetting &operator=(const EnvironmentSetting &) = delete;

private:
    std::string name_, saved_;
    bool had_ = false;
};

}  // namespace aceops::tool

#endif
