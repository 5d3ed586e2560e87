/*
 * Turns environment variables into a check mode, a set of silenced notes and a thread count.
 * Unrecognised check values fall back to the standard mode without a warning. For threads, an
 * unusable variable only leaves a warning and the search moves on, ending at the hardware count,
 * so the result is at least 1.
 */
#include "entry/environment.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "boundary/message.h"

namespace aceops::entry {

CheckMode check_mode() {
    const char *value = std::getenv("ACEOPS_CHECK");
    if (value == nullptr) return CheckMode::standard;
    if (std::strcmp(value, "1") == 0) return CheckMode::checked;
    if (std::strcmp(value, "only") == 0) return CheckMode::check_only;
    if (std::strcmp(value, "0") == 0) return CheckMode::silent;
    return CheckMode::standard;
}

checked::QuietNotes quiet_notes(std::string *warning) {
    return checked::QuietNotes::parse(std::getenv("ACEOPS_CHECK_QUIET"), warning);
}

namespace {

// A positive integer at the start of `text` (OMP_NUM_THREADS may list one
// count per nesting level, "4,2"); 0 when there is none. Counts beyond what
// any machine has are clamped rather than refused.
int leading_count(const char *text, bool whole) {
    // strtol sets errno on overflow but never clears it, so a stale error would make a valid count
    // look unusable.
    errno = 0;
    char *end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || errno != 0 || value < 1) return 0;
    if (whole && *end != '\0') return 0;
    // With whole false, "4,2" stops at the comma and gives 4, while "4x" gives 0.
    if (!whole && *end != '\0' && *end != ',') return 0;
    constexpr long most = 1024;
    return static_cast<int>(value < most ? value : most);
}

}  // namespace

int configured_thread_count(std::string *warning) {
    const struct {
        const char *name;
        bool whole;
    } variables[] = {{"ACEOPS_NUM_THREADS", true}, {"OMP_NUM_THREADS", false}};
    for (const auto &v : variables) {
        const char *text = std::getenv(v.name);
        if (text == nullptr || *text == '\0') continue;
        if (const int count = leading_count(text, v.whole)) return count;
        // Only the first problem is reported; text already in the caller's string is kept.
        if (warning != nullptr && warning->empty())
            *warning = boundary::message(v.name, "='", text,
                                         "' is not a positive thread count; set it to a number "
                                         "such as 4");
    }
    const unsigned hardware = std::thread::hardware_concurrency();
    // hardware_concurrency returns 0 when the count is unknown.
    return hardware == 0 ? 1 : static_cast<int>(hardware);
}

}  // namespace aceops::entry
