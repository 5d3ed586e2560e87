// Checked mode of FMM_ACE_ALGORITHM_1 and FMM_ACE_ALGORITHM_3: the record's
// state, the settings, the FMM level and its nodes, then its boxes.
#include <string>

#include "entry/checked_mode.h"
#include "entry/checker.h"
#include "kernels/layout.h"

namespace aceops::entry {

namespace {

// The FMM level after its bounds checks, with its box run already read. check_fmm_level makes it,
// so a check that takes one may use the level as an index without testing first_box and last_box
// again.
struct FmmLevel {
    int64_t level;
    LevelBoxes boxes;
};

// Walks the twelve array components of the record and stops at the first whose flags word still
// has its allocated bit set. It reads only flags, never a base address or an extent.
void check_record_released(const Checker &c, const FmmOperators &o) {
    constexpr const char *release = "FMM_ACE_ALGORITHM_3";
    check_released(c, o.ace_to_wave, "FmmOperators.ace_to_wave", release);
    check_released(c, o.wave_to_ace, "FmmOperators.wave_to_ace", release);
    // The tables hold references, so each flags word is read from the host's own descriptor.
    // Matrices and vectors need separate tables because their descriptor types differ.
    const struct {
        const ArrayDescriptor2 &d;
        const char *field;
    } frames[] = {{o.unit_r, "FmmOperators.unit_r"},         {o.unit_x, "FmmOperators.unit_x"},
                  {o.unit_theta, "FmmOperators.unit_theta"}, {o.unit_y, "FmmOperators.unit_y"},
                  {o.unit_phi, "FmmOperators.unit_phi"},     {o.unit_z, "FmmOperators.unit_z"}};
    for (const auto &frame : frames) check_released(c, frame.d, frame.field, release);
    const struct {
        const ArrayDescriptor1 &d;
        const char *field;
    } stores[] = {{o.waves_1, "FmmOperators.waves_1"},
                  {o.waves_2, "FmmOperators.waves_2"},
                  {o.waves_3, "FmmOperators.waves_3"},
                  {o.waves_4, "FmmOperators.waves_4"}};
    for (const auto &store : stores) check_released(c, store.d, store.field, release);
}

// Tests the order before the term count, since the count is judged against the order. As fail
// never returns, the second test sees only an order in 0..15.
void check_settings(const Checker &c, const FmmSettings &settings) {
    const int64_t order = settings.order, terms = settings.term_count;
    if (order < 0 || order > checked_largest_order)
        c.fail(message("FmmSettings.order = ", order, ": must be 0..", checked_largest_order,
                       " (the tables always hold the order-0 term; the ACE operators of the "
                       "same order stop at 15); give the order of the ACE operators"));
    // Order 0 needs 1 term, order 2 needs 3*4*5/6 = 10, and order 15 needs 16*17*18/6 = 816.
    if (terms != kernels::term_count(order))
        c.fail(message("FmmSettings.term_count = ", terms,
                       ": must be T(P) = (P+1)(P+2)(P+3)/6 = ", kernels::term_count(order),
                       " for order ", order, "; set it to the term count of that order"));
}

// The FMM level inside the level-indexed arrays it reads.
FmmLevel check_fmm_level(const Checker &c, const BoxRanges &t, const LevelTable &level,
                         bool reads_directions) {
    const int64_t l = level.fmm_level;
    const std::string why = message("the FMM level LevelTable.fmm_level = ", l,
                                    " is read: declare level-indexed arrays over every level of "
                                    "the tree, or correct fmm_level");
    c.need(t.first_box, "BoxRanges.first_box", {l}, why);
    c.need(t.last_box, "BoxRanges.last_box", {l}, why);
    // Only the set-up goes on to read the direction count, so a release passes false and accepts a
    // record whose direction_count does not reach this level.
    if (reads_directions) c.need(level.direction_count, "LevelTable.direction_count", {l}, why);
    // value() tests no bounds itself, so these two reads depend on the need() calls above.
    return {l, {c.value(t.first_box, l), c.value(t.last_box, l)}};
}

// The node counts and arrays against the direction count of the level.
void check_nodes(const Checker &c, const LevelTable &level, const FmmLevel &f) {
    // Relies on check_fmm_level having run with reads_directions true; otherwise this element has
    // not been bounds-checked.
    const int64_t n = c.value(level.direction_count, f.level);
    const int64_t theta_count = level.theta_count, phi_count = level.phi_count;
    if (theta_count < 0)
        c.fail(message("LevelTable.theta_count = ", theta_count,
                       ": a count of polar nodes cannot be negative"));
    if (phi_count < 0)
        c.fail(message("LevelTable.phi_count = ", phi_count,
                       ": a count of azimuth nodes cannot be negative"));
    // The node arrays first: a count raised alone is an array too short
    // before it is a direction count that no longer matches.
    if (theta_count > 0 && phi_count > 0) {
        // Nodes are indexed from 1, so 4 polar angles need indices 1 and 4 inside the bounds. When
        // either count is 0 there are no directions, and neither array has to exist.
        c.need_run(level.theta, "LevelTable.theta", 1, theta_count,
                   message("the theta_count = ", theta_count, " polar angles are read"));
        c.need_run(level.phi, "LevelTable.phi", 1, phi_count,
                   message("the phi_count = ", phi_count, " azimuth angles are read"));
    }
    // With 4 polar and 8 azimuth nodes the level must state 32 directions. A zero count makes the
    // product 0, so the level must then state 0.
    if (n != theta_count * phi_count)
        c.fail(message("LevelTable.direction_count(", f.level, ") = ", n,
                       ": must equal theta_count x phi_count = ", theta_count, " x ", phi_count,
                       " = ", theta_count * phi_count,
                       "; give the number of regular directions of the FMM level"));
}

// The level's boxes inside the four wave-flag arrays.
void check_wave_flags(const Checker &c, const LevelTable &level, const FmmLevel &f) {
    // A level with last below first, such as 9..8, reads no flags, so null or short flag arrays
    // are accepted. Without this return, need_run would still test both ends and reject them.
    if (f.boxes.empty()) return;
    const std::string why = message("every box of the FMM level ", f.level, " (boxes ",
                                    Span{f.boxes.first, f.boxes.last},
                                    ") is read: declare the wave flags over all of them");
    const struct {
        const ArrayDescriptor1 &d;
        const char *field;
    } flags[] = {{level.wave_flag_1, "LevelTable.wave_flag_1"},
                 {level.wave_flag_2, "LevelTable.wave_flag_2"},
                 {level.wave_flag_3, "LevelTable.wave_flag_3"},
                 {level.wave_flag_4, "LevelTable.wave_flag_4"}};
    // For boxes 9..72 only indices 9 and 72 are tested in each array, enough because the bounds
    // are one unbroken interval.
    for (const auto &flag : flags) c.need_run(flag.d, flag.field, f.boxes.first, f.boxes.last, why);
}

}  // namespace

// Runs from the record's state to its scalars and then its arrays, and the first violation ends
// the process. check_fmm_level must come before the last two checks, which index by the level and
// box run it has verified.
void check_fmm_set_up(const double *k, const TreeGeometry *geometry, const BoxRanges *tree,
                      const LevelTable *level, const FmmSettings *settings,
                      const FmmOperators *ops) {
    const Checker c("FMM_ACE_ALGORITHM_1");
    check_record_released(c, *ops);
    check_settings(c, *settings);
    check_wavenumber(c, *k);
    check_box_edge(c, *geometry);
    // A single level is used, so it is both the coarsest and the finest of the range. With
    // finest_level 5, level 3 passes and level 6 is refused.
    check_level_edges(c, *geometry, level->fmm_level, "LevelTable.fmm_level", level->fmm_level,
                      "LevelTable.fmm_level");
    const FmmLevel f = check_fmm_level(c, *tree, *level, true);
    check_nodes(c, *level, f);
    check_wave_flags(c, *level, f);
}

void check_fmm_release(const BoxRanges *tree, const LevelTable *level,
                       const FmmSettings * /*settings*/, const FmmOperators * /*ops*/) {
    const Checker c("FMM_ACE_ALGORITHM_3");
    // The inner call finishes first, so the level's entries are verified before its box run is
    // used to test the flags.
    check_wave_flags(c, *level, check_fmm_level(c, *tree, *level, false));
}

}  // namespace aceops::entry
