// Checked mode of FMM_ACE_ALGORITHM_1 and FMM_ACE_ALGORITHM_3: the record's
// state, the settings, the FMM level and its nodes, then its boxes; the
// note on an order no ACE operators have comes last.
#include <string>

#include "boundary/field_names.h"
#include "checked/checked_mode.h"
#include "checked/checker.h"
#include "kernels/layout.h"

namespace aceops::checked {

namespace {

namespace fmm_field = boundary::fmm_field;
namespace level_field = boundary::level_field;
namespace settings_field = boundary::settings_field;
using boundary::LevelArrays;
using boundary::LevelView;
using boundary::TreeView;

// Ties the FMM level number to its box range. check_fmm_level builds it once the level-indexed
// arrays are checked at that level, and the node and wave-flag checks take it as a parameter, so
// they cannot be called before that step.
struct FmmLevel {
    int64_t level;
    // Both ends are inclusive: check_wave_flags passes lower and upper as the first and last index
    // read.
    IndexRange boxes;
};

// Runs before the other set-up checks, so a record that still holds storage is reported ahead of a
// bad setting. It covers the operators, the six unit-vector frames and the four wave stores.
void check_record_released(const Checker &checker, const FmmOperators &ops) {
    constexpr const char *release = "FMM_ACE_ALGORITHM_3";
    check_no_storage(checker, ops.ace_to_wave, fmm_field::ace_to_wave, release);
    check_no_storage(checker, ops.wave_to_ace, fmm_field::wave_to_ace, release);
    // The descriptor member is a reference, so the table pairs the descriptors in ops with their
    // names and copies none of them.
    const struct {
        const ArrayDescriptor2 &d;
        const char *field;
    } frames[] = {{ops.unit_r, fmm_field::unit_r},         {ops.unit_x, fmm_field::unit_x},
                  {ops.unit_theta, fmm_field::unit_theta}, {ops.unit_y, fmm_field::unit_y},
                  {ops.unit_phi, fmm_field::unit_phi},     {ops.unit_z, fmm_field::unit_z}};
    for (const auto &frame : frames) check_no_storage(checker, frame.d, frame.field, release);
    // The order must match fmm_field::waves, because one index picks both the store and the name
    // reported for it.
    const ArrayDescriptor1 *stores[] = {&ops.waves_1, &ops.waves_2, &ops.waves_3, &ops.waves_4};
    for (int s = 0; s < 4; ++s) check_no_storage(checker, *stores[s], fmm_field::waves[s], release);
}

// The tables always hold the order-0 term. An order above that of any ACE
// operators is no broken guarantee, only tables nothing can feed: a note
// once every stop has passed.
void check_settings(const Checker &checker, const FmmSettings &settings) {
    // The sign is tested before the term count because the formula alone would let some negative
    // orders through: order -1 gives 0 x 1 x 2 / 6 = 0, so a term_count of 0 would agree with it.
    const int64_t order = settings.order, terms = settings.term_count;
    if (order < 0)
        checker.fail(
            message(settings_field::order, " = ", order,
                    ": must be 0 or more (the tables always hold the order-0 term); give the "
                    "order of the ACE operators"));
    // The count must match exactly, so a larger one is refused too. Order 2 needs 3 x 4 x 5 / 6 =
    // 10 terms.
    if (terms != kernels::term_count(order))
        checker.fail(message(settings_field::term_count, " = ", terms,
                             ": must be T(P) = (P+1)(P+2)(P+3)/6 = ", kernels::term_count(order),
                             " for order ", order, "; set it to the term count of that order"));
}

void note_order(Checker &checker, const FmmSettings &settings) {
    const int64_t order = settings.order;
    // An order equal to the limit returns here without a note.
    if (order <= ACEOPS_LARGEST_VERIFIED_ORDER) return;
    checker.note(
        Note::order,
        message(settings_field::order, " = ", order, ": above ", ACEOPS_LARGEST_VERIFIED_ORDER,
                ", the largest order of the ACE operators, so no ACE operators match these "
                "tables"),
        message("give both set-ups the same order, at most ", ACEOPS_LARGEST_VERIFIED_ORDER));
}

// The FMM level inside the level-indexed arrays it reads.
FmmLevel check_fmm_level(const Checker &checker, const TreeView &tree, const LevelView &level,
                         bool reads_directions) {
    const int64_t l = level.fmm_level();
    const std::string why = message("the FMM level ", level_field::fmm_level, " = ", l,
                                    " is read: declare level-indexed arrays over every level of "
                                    "the tree, or correct fmm_level");
    // These checks must stay ahead of tree.boxes(l) in the return, which looks up the box range of
    // level l.
    checker.need(tree.arrays().first_box, why, l);
    checker.need(tree.arrays().last_box, why, l);
    // Set-up passes true because check_nodes goes on to read direction_count at this level.
    // Release passes false, so that array is not demanded there.
    if (reads_directions) checker.need(level.arrays().direction_count, why, l);
    return {l, tree.boxes(l)};
}

// The node counts and arrays against the direction count of the level.
void check_nodes(const Checker &checker, const LevelView &level, const FmmLevel &fmm) {
    const LevelArrays &arrays = level.arrays();
    const int64_t n = level.direction_count(fmm.level);
    const int64_t theta_count = level.theta_count(), phi_count = level.phi_count();
    // Negative counts are refused one by one because the product test below cannot catch a pair of
    // them: -2 x -3 = 6 would agree with a direction count of 6.
    if (theta_count < 0)
        checker.fail(message(level_field::theta_count, " = ", theta_count,
                             ": a count of polar nodes cannot be negative"));
    if (phi_count < 0)
        checker.fail(message(level_field::phi_count, " = ", phi_count,
                             ": a count of azimuth nodes cannot be negative"));
    // The node arrays first: a count raised alone is an array too short
    // before it is a direction count that no longer matches.
    if (theta_count > 0 && phi_count > 0) {
        // Node arrays are indexed from 1, so theta_count = 4 needs elements 1 to 4. When either
        // count is 0 both array checks are skipped, and the product test then requires 0
        // directions.
        checker.need_run(arrays.theta, 1, theta_count,
                         message("the theta_count = ", theta_count, " polar angles are read"));
        checker.need_run(arrays.phi, 1, phi_count,
                         message("the phi_count = ", phi_count, " azimuth angles are read"));
    }
    if (n != theta_count * phi_count)
        checker.fail(message(level_field::direction_count, "(", fmm.level, ") = ", n,
                             ": must equal theta_count x phi_count = ", theta_count, " x ",
                             phi_count, " = ", theta_count * phi_count,
                             "; give the number of regular directions of the FMM level"));
}

// The level's boxes inside the four wave-flag arrays.
void check_wave_flags(const Checker &checker, const LevelView &level, const FmmLevel &fmm) {
    // A level without boxes has no flags to read, so nothing is asked of the arrays.
    if (fmm.boxes.empty()) return;
    const std::string why = message("every box of the FMM level ", fmm.level, " (boxes ", fmm.boxes,
                                    ") is read: declare the wave flags over all of them");
    for (const auto &flags : level.arrays().wave_flags)
        checker.need_run(flags, fmm.boxes.lower, fmm.boxes.upper, why);
}

}  // namespace

void check_fmm_set_up(const char *entry_point, double k, const boundary::GeometryView &geometry,
                      const TreeView &tree, const LevelView &level, const FmmSettings &settings,
                      const FmmOperators &ops, const QuietNotes &quiet) {
    // Not const, unlike the release checker, because note_order records its note in it.
    Checker checker(entry_point, quiet);
    check_record_released(checker, ops);
    check_settings(checker, settings);
    check_wavenumber(checker, k);
    check_box_edge(checker, geometry.box_edge());
    // The FMM works on a single level, so it is passed as both the coarsest and the finest: it
    // must be neither finer than finest_level nor too many levels above it.
    check_level_edges(checker, geometry.finest_level(), level.fmm_level(), level_field::fmm_level,
                      level.fmm_level(), level_field::fmm_level);
    const FmmLevel fmm = check_fmm_level(checker, tree, level, true);
    check_nodes(checker, level, fmm);
    check_wave_flags(checker, level, fmm);
    note_order(checker, settings);
}

void check_fmm_release(const char *entry_point, const TreeView &tree, const LevelView &level) {
    // The quiet set is empty because release raises no notes; it only makes checks that can stop
    // the call.
    const Checker checker(entry_point, {});
    // The inner call runs first, so the level is checked before its box range is used on the wave
    // flags.
    check_wave_flags(checker, level, check_fmm_level(checker, tree, level, false));
}

}  // namespace aceops::checked
