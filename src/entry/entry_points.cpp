// The four exported entry points. Each tests its enable switches, then hands
// the records to its driver. Nothing thrown inside may cross into the host,
// which has no way to receive it: the call ends the program instead, as the
// host's own run time does when an allocation cannot be served.
#include <exception>
#include <string>

#include "ace/release_operators.h"
#include "ace/set_up_operators.h"
#include "aceops/aceops.h"
#include "boundary/field_names.h"
#include "boundary/finding.h"
#include "boundary/host_records.h"
#include "boundary/message.h"
#include "boundary/report.h"
#include "checked/checked_mode.h"
#include "entry/environment.h"
#include "fmm/release_tables.h"
#include "fmm/set_up_tables.h"

namespace {

using aceops::boundary::Finding;
using aceops::boundary::GeometryView;
using aceops::boundary::LevelView;
using aceops::boundary::TreeView;
using aceops::entry::CheckMode;

template <class Body>
void run_guarded(const char *entry_point, Body &&body) noexcept {
    try {
        body();
    } catch (const std::exception &error) {
        aceops::boundary::fail_inside(entry_point, error.what());
    } catch (...) {
        aceops::boundary::fail_inside(entry_point, "an exception of unknown type");
    }
}

bool switched_on(int32_t logical) { return logical != 0; }

// The threads a set-up may use; an unusable setting is named once per call.
int set_up_threads(const char *entry_point) {
    std::string warning;
    const int threads = aceops::entry::configured_thread_count(&warning);
    if (!warning.empty()) aceops::boundary::warn(entry_point, warning);
    return threads;
}

// Checked mode runs before the driver allocates anything; without
// ACEOPS_CHECK=1 (or =only) it costs one look at the environment.
bool checks(CheckMode mode) { return mode == CheckMode::checked || mode == CheckMode::check_only; }
bool checked() { return checks(aceops::entry::check_mode()); }

// The notes the host silenced; a name that is none is said once per call.
aceops::checked::QuietNotes silenced_notes(const char *entry_point) {
    std::string warning;
    const aceops::checked::QuietNotes quiet = aceops::entry::quiet_notes(&warning);
    if (!warning.empty()) aceops::boundary::warn(entry_point, warning);
    return quiet;
}

// `switches()` names the switches that are 0, made only in checked mode.
template <class Switches>
void note_disabled_when_checked(const char *entry_point, const Switches &switches,
                                const char *effect) {
    if (checked())
        aceops::checked::note_disabled(entry_point, switches(), effect,
                                       silenced_notes(entry_point));
}

// The switch of an ACE call, and those of a hybrid call that are 0, as the
// line names them.
std::string ace_switch_off() {
    return aceops::boundary::message(aceops::boundary::ace_field::enabled, " = 0");
}

std::string off_switches(const LevelTable &level, const FmmSettings &settings) {
    const bool settings_off = !switched_on(settings.enabled),
               level_off = !switched_on(level.enabled);
    using aceops::boundary::message;
    return message(settings_off ? message(aceops::boundary::settings_field::enabled, " = 0") : "",
                   settings_off && level_off ? " and " : "",
                   level_off ? message(aceops::boundary::level_field::enabled, " = 0") : "");
}

// What a set-up found is a wrong or missing result: said by default,
// silent when the host asks for that. In checked mode a stored value that
// is not finite ends the call, as broken input does.
void act_on(const char *entry_point, const Finding &finding) {
    if (!finding) return;
    switch (aceops::entry::check_mode()) {
        case CheckMode::silent:
            return;
        case CheckMode::checked:
            if (finding.kind() == Finding::Kind::stored_value)
                aceops::boundary::fail_bad_input(entry_point, finding.what());
            break;
        case CheckMode::standard:
        case CheckMode::check_only:  // never builds, so never finds
            break;
    }
    aceops::boundary::warn(entry_point, finding.what());
}

}  // namespace

extern "C" {

ACEOPS_API void ACE_ALGORITHM_1(const double *k, const TreeGeometry *geometry,
                                const BoxRanges *tree, AceOperators *ops,
                                const char *method) noexcept {
    constexpr const char *name = "ACE_ALGORITHM_1";
    if (!switched_on(ops->enabled))
        return run_guarded(
            name, [&] { note_disabled_when_checked(name, ace_switch_off, "builds nothing"); });
    run_guarded(name, [&] {
        const CheckMode mode = aceops::entry::check_mode();
        const GeometryView geometry_view(*geometry, name);
        const TreeView tree_view(*tree, name);
        if (checks(mode))
            aceops::checked::check_ace_set_up(name, *k, geometry_view, tree_view, *ops, method,
                                              silenced_notes(name));
        if (mode == CheckMode::check_only) return;
        act_on(name, aceops::ace::set_up_operators(*k, geometry_view, tree_view, *ops, method,
                                                   set_up_threads(name)));
    });
}

ACEOPS_API void ACE_ALGORITHM_3_1(const BoxRanges *tree, AceOperators *ops) noexcept {
    constexpr const char *name = "ACE_ALGORITHM_3_1";
    if (!switched_on(ops->enabled))
        return run_guarded(
            name, [&] { note_disabled_when_checked(name, ace_switch_off, "releases nothing"); });
    run_guarded(name, [&] {
        const CheckMode mode = aceops::entry::check_mode();
        const TreeView tree_view(*tree, name);
        if (checks(mode)) aceops::checked::check_ace_release(name, tree_view, *ops);
        if (mode == CheckMode::check_only) return;
        aceops::ace::release_operators(tree_view, *ops);
    });
}

ACEOPS_API void FMM_ACE_ALGORITHM_1(const double *k, const TreeGeometry *geometry,
                                    const BoxRanges *tree, const LevelTable *level,
                                    const FmmSettings *settings, FmmOperators *ops) noexcept {
    constexpr const char *name = "FMM_ACE_ALGORITHM_1";
    if (!switched_on(settings->enabled) || !switched_on(level->enabled))
        return run_guarded(name, [&] {
            note_disabled_when_checked(
                name, [&] { return off_switches(*level, *settings); }, "builds nothing");
        });
    run_guarded(name, [&] {
        const CheckMode mode = aceops::entry::check_mode();
        const GeometryView geometry_view(*geometry, name);
        const TreeView tree_view(*tree, name);
        const LevelView level_view(*level, name);
        if (checks(mode))
            aceops::checked::check_fmm_set_up(name, *k, geometry_view, tree_view, level_view,
                                              *settings, *ops, silenced_notes(name));
        if (mode == CheckMode::check_only) return;
        act_on(name, aceops::fmm::set_up_tables(*k, geometry_view, tree_view, level_view, *settings,
                                                *ops, set_up_threads(name)));
    });
}

ACEOPS_API void FMM_ACE_ALGORITHM_3(const BoxRanges *tree, const LevelTable *level,
                                    const FmmSettings *settings, FmmOperators *ops) noexcept {
    constexpr const char *name = "FMM_ACE_ALGORITHM_3";
    if (!switched_on(level->enabled) || !switched_on(settings->enabled))
        return run_guarded(name, [&] {
            note_disabled_when_checked(
                name, [&] { return off_switches(*level, *settings); }, "releases nothing");
        });
    run_guarded(name, [&] {
        const CheckMode mode = aceops::entry::check_mode();
        const TreeView tree_view(*tree, name);
        const LevelView level_view(*level, name);
        if (checks(mode)) aceops::checked::check_fmm_release(name, tree_view, level_view);
        if (mode == CheckMode::check_only) return;
        aceops::fmm::release_tables(tree_view, level_view, *ops);
    });
}

}  // extern "C"
