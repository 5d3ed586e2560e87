// What the host's environment asks of the library. Read on every call, so a
// host may change it between calls; nothing is cached.
#ifndef ACEOPS_ENTRY_ENVIRONMENT_H
#define ACEOPS_ENTRY_ENVIRONMENT_H

#include <string>

#include "checked/notes.h"

namespace aceops::entry {

// ACEOPS_CHECK: "1" checks every guarantee the host owes before a call does
// any work and makes doubtful results fatal; "only" runs the same checks and
// then returns without any effect, so that a process may ask whether records
// pass (the Python package asks from a forked child); "0" silences the
// warnings; unset or any other value is the standard behaviour.
enum class CheckMode { standard, checked, check_only, silent };

CheckMode check_mode();

// ACEOPS_CHECK_QUIET: the notes of checked mode the host silenced by name.
// `warning` receives a line when it names something that is no note.
checked::QuietNotes quiet_notes(std::string *warning = nullptr);

// Threads a set-up may use: ACEOPS_NUM_THREADS if it is a positive integer,
// else the first entry of OMP_NUM_THREADS, else every hardware thread.
// `warning` receives a line when a variable is set but unusable.
int configured_thread_count(std::string *warning = nullptr);

}  // namespace aceops::entry

#endif
