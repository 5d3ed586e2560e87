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

struct FmmLevel {
    int64_t level;
    IndexRange boxes;
};

void check_record_released(const Checker &c, const FmmOperators &o) {
    constexpr const char *release = "FMM_ACE_ALGORITHM_3";
    check_no_storage(c, o.ace_to_wave, fmm_field::ace_to_wave, release);
    check_no_storage(c, o.wave_to_ace, fmm_field::wave_to_ace, release);
    const struct {
        const ArrayDescriptor2 &d;
        const char *field;
    } frames[] = {{o.unit_r, fmm_field::unit_r},         {o.unit_x, fmm_field::unit_x},
                  {o.unit_theta, fmm_field::unit_theta}, {o.unit_y, fmm_field::unit_y},
                  {o.unit_phi, fmm_field::unit_phi},     {o.unit_z, fmm_field::unit_z}};
    for (const auto &frame : frames) check_no_storage(c, frame.d, frame.field, release);
    const ArrayDescriptor1 *stores[] = {&o.waves_1, &o.waves_2, &o.waves_3, &o.waves_4};
    for (int s = 0; s < 4; ++s) check_no_storage(c, *stores[s], fmm_field::waves[s], release);
}

// The tables always hold the order-0 term. An order above that of any ACE
// operators is no broken guarantee, only tables nothing can feed: a note
// once every stop has passed.
void check_settings(const Checker &c, const FmmSettings &settings) {
    const int64_t order = settings.order, terms = settings.term_count;
    if (order < 0)
        c.fail(message(settings_field::order, " = ", order,
                       ": must be 0 or more (the tables always hold the order-0 term); give the "
                       "order of the ACE operators"));
    if (terms != kernels::term_count(order))
        c.fail(message(settings_field::term_count, " = ", terms,
                       ": must be T(P) = (P+1)(P+2)(P+3)/6 = ", kernels::term_count(order),
                       " for order ", order, "; set it to the term count of that order"));
}

void note_order(Checker &c, const FmmSettings &settings) {
    const int64_t order = settings.order;
    if (order <= ACEOPS_LARGEST_VERIFIED_ORDER) return;
    c.note(Note::order,
           message(settings_field::order, " = ", order, ": above ", ACEOPS_LARGEST_VERIFIED_ORDER,
                   ", the largest order of the ACE operators, so no ACE operators match these "
                   "tables"),
           message("give both set-ups the same order, at most ", ACEOPS_LARGEST_VERIFIED_ORDER));
}

// The FMM level inside the level-indexed arrays it reads.
FmmLevel check_fmm_level(const Checker &c, const TreeView &t, const LevelView &level,
                         bool reads_directions) {
    const int64_t l = level.fmm_level();
    const std::string why = message("the FMM level ", level_field::fmm_level, " = ", l,
                                    " is read: declare level-indexed arrays over every level of "
                                    "the tree, or correct fmm_level");
    c.need(t.arrays().first_box, why, l);
    c.need(t.arrays().last_box, why, l);
    if (reads_directions) c.need(level.arrays().direction_count, why, l);
    return {l, t.boxes(l)};
}

// The node counts and arrays against the direction count of the level.
void check_nodes(const Checker &c, const LevelView &level, const FmmLevel &f) {
    const LevelArrays &a = level.arrays();
    const int64_t n = level.direction_count(f.level);
    const int64_t theta_count = level.theta_count(), phi_count = level.phi_count();
    if (theta_count < 0)
        c.fail(message(level_field::theta_count, " = ", theta_count,
                       ": a count of polar nodes cannot be negative"));
    if (phi_count < 0)
        c.fail(message(level_field::phi_count, " = ", phi_count,
                       ": a count of azimuth nodes cannot be negative"));
    // The node arrays first: a count raised alone is an array too short
    // before it is a direction count that no longer matches.
    if (theta_count > 0 && phi_count > 0) {
        c.need_run(a.theta, 1, theta_count,
                   message("the theta_count = ", theta_count, " polar angles are read"));
        c.need_run(a.phi, 1, phi_count,
                   message("the phi_count = ", phi_count, " azimuth angles are read"));
    }
    if (n != theta_count * phi_count)
        c.fail(message(level_field::direction_count, "(", f.level, ") = ", n,
                       ": must equal theta_count x phi_count = ", theta_count, " x ", phi_count,
                       " = ", theta_count * phi_count,
                       "; give the number of regular directions of the FMM level"));
}

// The level's boxes inside the four wave-flag arrays.
void check_wave_flags(const Checker &c, const LevelView &level, const FmmLevel &f) {
    if (f.boxes.empty()) return;
    const std::string why = message("every box of the FMM level ", f.level, " (boxes ",
                                    Span{f.boxes.lower, f.boxes.upper},
                                    ") is read: declare the wave flags over all of them");
    for (const auto &flags : level.arrays().wave_flags)
        c.need_run(flags, f.boxes.lower, f.boxes.upper, why);
}

}  // namespace

void check_fmm_set_up(const char *entry_point, double k, const boundary::GeometryView &geometry,
                      const TreeView &tree, const LevelView &level, const FmmSettings &settings,
                      const FmmOperators &ops, const QuietNotes &quiet) {
    Checker c(entry_point, quiet);
    check_record_released(c, ops);
    check_settings(c, settings);
    check_wavenumber(c, k);
    check_box_edge(c, geometry.box_edge());
    check_level_edges(c, geometry.finest_level(), level.fmm_level(), level_field::fmm_level,
                      level.fmm_level(), level_field::fmm_level);
    const FmmLevel f = check_fmm_level(c, tree, level, true);
    check_nodes(c, level, f);
    check_wave_flags(c, level, f);
    note_order(c, settings);
}

void check_fmm_release(const char *entry_point, const TreeView &tree, const LevelView &level) {
    const Checker c(entry_point, {});
    check_wave_flags(c, level, check_fmm_level(c, tree, level, false));
}

}  // namespace aceops::checked
