// The four exported entry points. Each tests its enable switches, then hands
// the records to its driver. Nothing thrown inside may cross into the host,
// which has no way to receive it: the call ends the program instead, as the
// host's own run time does when an allocation cannot be served.
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "ace/setup.h"
#include "aceops/aceops.h"
#include "boundary/checked_mode.h"
#include "boundary/environment.h"
#include "fmm/setup.h"

namespace {

template <class Body>
void run_guarded(const char *entry_point, Body &&body) noexcept {
    try {
        body();
    } catch (const std::exception &error) {
        std::fprintf(stderr, "aceops: %s failed: %s\n", entry_point, error.what());
        std::abort();
    } catch (...) {
        std::fprintf(stderr, "aceops: %s failed\n", entry_point);
        std::abort();
    }
}

bool enabled(int32_t logical) { return logical != 0; }

// Checked mode runs before the driver allocates anything; without
// ACEOPS_CHECK=1 it costs one look at the environment.
bool checked() { return aceops::boundary::check_mode() == aceops::boundary::CheckMode::checked; }

}  // namespace

extern "C" {

ACEOPS_API void ACE_ALGORITHM_1(const double *k, const TreeGeometry *geometry,
                                const BoxRanges *tree, AceOperators *ops,
                                const char *method) noexcept {
    if (!enabled(ops->enabled)) return;
    run_guarded("ACE_ALGORITHM_1", [&] {
        if (checked()) aceops::boundary::check_ace_set_up(k, geometry, tree, ops, method);
        aceops::ace::set_up(*k, *geometry, *tree, *ops, method);
    });
}

ACEOPS_API void ACE_ALGORITHM_3_1(const BoxRanges *tree, AceOperators *ops) noexcept {
    if (!enabled(ops->enabled)) return;
    run_guarded("ACE_ALGORITHM_3_1", [&] {
        if (checked()) aceops::boundary::check_ace_release(tree, ops);
        aceops::ace::release(*tree, *ops);
    });
}

ACEOPS_API void FMM_ACE_ALGORITHM_1(const double *k, const TreeGeometry *geometry,
                                    const BoxRanges *tree, const LevelTable *level,
                                    const FmmSettings *settings, FmmOperators *ops) noexcept {
    if (!enabled(settings->enabled) || !enabled(level->enabled)) return;
    run_guarded("FMM_ACE_ALGORITHM_1", [&] {
        if (checked()) aceops::boundary::check_fmm_set_up(k, geometry, tree, level, settings, ops);
        aceops::fmm::set_up(*k, *geometry, *tree, *level, *settings, *ops);
    });
}

ACEOPS_API void FMM_ACE_ALGORITHM_3(const BoxRanges *tree, const LevelTable *level,
                                    const FmmSettings *settings, FmmOperators *ops) noexcept {
    if (!enabled(level->enabled) || !enabled(settings->enabled)) return;
    run_guarded("FMM_ACE_ALGORITHM_3", [&] {
        if (checked()) aceops::boundary::check_fmm_release(tree, level, settings, ops);
        aceops::fmm::release(*tree, *level, *ops);
    });
}

}  // extern "C"
