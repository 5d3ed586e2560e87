// What a set-up found that the host must hear of although the call goes on:
// a stored value that is not finite, work memory the run time did not hand
// out. The driver describes the first one; the entry point decides what to
// tell the host.
#ifndef ACEOPS_BOUNDARY_FINDING_H
#define ACEOPS_BOUNDARY_FINDING_H

#include <string>

namespace aceops::boundary {

struct Finding {
    // A stored value that is not finite comes from the host's input; memory
    // the run time did not hand out does not.
    enum class Kind { stored_value, memory };

    bool found = false;
    Kind kind = Kind::stored_value;
    std::string what;  // component, indices, cause and advice: one line

    // Keeps the first finding of a call.
    void note(std::string description, Kind of = Kind::stored_value) {
        if (found) return;
        found = true;
        kind = of;
        what = std::move(description);
    }
};

}  // namespace aceops::boundary

#endif
