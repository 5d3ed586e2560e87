// What a set-up found that the host must hear of although the call goes on:
// a stored value that is not finite, work memory the run time did not hand
// out. Each phase returns what it found; the driver keeps the first, and the
// entry point decides what to tell the host.
#ifndef ACEOPS_BOUNDARY_FINDING_H
#define ACEOPS_BOUNDARY_FINDING_H

#include <string>
#include <utility>

namespace aceops::boundary {

class Finding {
public:
    // A stored value that is not finite comes from the host's input; memory
    // the run time did not hand out does not.
    enum class Kind { stored_value, memory };

    Finding() = default;
    static Finding stored_value(std::string what) { return {Kind::stored_value, std::move(what)}; }
    static Finding memory(std::string what) { return {Kind::memory, std::move(what)}; }

    explicit operator bool() const { return found_; }
    Kind kind() const { return kind_; }
    // Component, indices, cause and advice: one line.
    const std::string &what() const { return what_; }

    // What was found first is what the host hears.
    Finding &keep(Finding later) {
        if (!found_) *this = std::move(later);
        return *this;
    }

private:
    Finding(Kind kind, std::string what) : found_(true), kind_(kind), what_(std::move(what)) {}

    bool found_ = false;
    Kind kind_ = Kind::stored_value;
    std::string what_;
};

}  // namespace aceops::boundary

#endif
