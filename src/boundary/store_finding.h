// The first stored value of a set-up that is not finite, as the driver that
// stored it describes it. The entry point decides what to tell the host.
#ifndef ACEOPS_BOUNDARY_STORE_FINDING_H
#define ACEOPS_BOUNDARY_STORE_FINDING_H

#include <string>

namespace aceops::boundary {

struct StoreFinding {
    bool found = false;
    std::string what;  // component, indices, cause and advice: one line

    // Keeps the first finding of a call.
    void note(std::string description) {
        if (found) return;
        found = true;
        what = std::move(description);
    }
};

}  // namespace aceops::boundary

#endif
