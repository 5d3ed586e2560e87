/*
 * Turns the findings of the checks into text and sends them out, and holds the scalar checks on
 * wavenumber, box edge and level range. A broken guarantee goes through fail to the boundary's
 * bad-input report, while a note is filtered first and becomes a warning. The checks do not return
 * after calling fail, so they rely on it ending the process.
 */
#include "checked/checker.h"

#include <cmath>
#include <cstdio>

#include "boundary/field_names.h"
#include "boundary/report.h"

namespace aceops::checked {

std::string bounds_text(const ArrayDimension &d) {
    if (d.extent <= 0) return message("none (extent ", d.extent, ")");
    int64_t upper = 0;
    // The bounds come from the host, so the sum may not fit in 64 bits; the text then gives the
    // lower bound and extent instead. Normally lower 0 and extent 5 give 0 to 4.
    if (__builtin_add_overflow(d.lower, d.extent - 1, &upper))
        return message("from ", d.lower, " (extent ", d.extent, ")");
    return message(IndexRange{d.lower, upper});
}

std::string hex(uint64_t v) {
    // The longest result is 0x, 16 digits and the terminator, 19 characters.
    char digits[24];
    std::snprintf(digits, sizeof digits, "0x%llx", static_cast<unsigned long long>(v));
    return digits;
}

void Checker::fail(const std::string &line) const { boundary::fail_bad_input(entry_point_, line); }

void Checker::note(Note note, const std::string &found, const std::string &fix) {
    if (!wants(note)) return;
    // Recorded before the quiet test, so a silenced note still counts as made.
    made_ |= note_bit(note);
    if (!quiet_.silences(note)) boundary::warn(entry_point_, note_line(note, found, fix));
}

std::string Checker::element_text(const char *field, const int64_t *at, int rank) {
    // With rank 2 and indices 3 and 5 the text is field(3, 5); at must hold rank entries.
    std::string text = message(field, "(");
    for (int i = 0; i < rank; ++i) text += message(i == 0 ? "" : ", ", at[i]);
    return text + ")";
}

void check_wavenumber(const Checker &checker, double k) {
    // Zero and negative values pass; only infinities and NaN are refused.
    if (!std::isfinite(k))
        checker.fail(
            message("k (first argument) = ", k,
                    ": the wavenumber must be finite; pass the real wavenumber of the kernel"));
}

void check_box_edge(const Checker &checker, double box_edge) {
    if (!std::isfinite(box_edge) || !(box_edge > 0))
        checker.fail(message(boundary::geometry_field::box_edge, " = ", box_edge,
                             ": must be finite and positive (an edge of 0 makes every translation "
                             "vector 0); give the edge of a box at finest_level"));
}

// A level finer than finest_level has edge 0, and beyond
// ACEOPS_LARGEST_LEVEL_SPAN levels above it the 32-bit power of two no longer
// exists.
void check_level_edges(const Checker &checker, int64_t finest_level, int64_t coarsest,
                       const char *coarsest_name, int64_t finest, const char *finest_name) {
    const char *finest_field = boundary::geometry_field::finest_level;
    if (finest > finest_level)
        checker.fail(
            message(finest_name, " = ", finest, ": finer than ", finest_field, " = ", finest_level,
                    ", where the level edge is 0 and every translation vector 0; use levels at "
                    "or above the finest level, or correct finest_level"));
    // A distance equal to the span still passes. With finest_level 9 and coarsest 4, the distance
    // compared is 5.
    if (finest_level - coarsest > ACEOPS_LARGEST_LEVEL_SPAN)
        checker.fail(
            message(coarsest_name, " = ", coarsest, ": ", finest_level - coarsest, " levels above ",
                    finest_field, " = ", finest_level, ", beyond the ", ACEOPS_LARGEST_LEVEL_SPAN,
                    " that the level edge's 32-bit power of two spans; use a shallower level "
                    "range"));
}

}  // namespace aceops::checked
