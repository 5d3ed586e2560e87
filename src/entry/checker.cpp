/*
 * Provides the shared checks on scalars and level ranges, and the text that shows bounds and flags
 * in messages. Each check returns silently when its rule holds and otherwise ends the process
 * through Checker::fail, so code after it may rely on the value.
 */
#include "entry/checker.h"

#include <cmath>
#include <cstdio>

namespace aceops::entry {

std::string bounds_text(const ArrayDimension &d) {
    // An extent of 1 or more also keeps extent - 1 below from overflowing. Lower 0 with extent 8
    // gives upper 7.
    if (d.extent <= 0) return message("none (extent ", d.extent, ")");
    int64_t upper = 0;
    // A garbage descriptor can put the upper bound beyond 64 bits; the message then shows the
    // lower bound and extent instead of a wrapped number.
    if (__builtin_add_overflow(d.lower, d.extent - 1, &upper))
        return message("from ", d.lower, " (extent ", d.extent, ")");
    return message(Span{d.lower, upper});
}

std::string hex(uint64_t v) {
    // The longest result is 0x, 16 digits and the terminator, 19 characters in all.
    char digits[24];
    std::snprintf(digits, sizeof digits, "0x%llx", static_cast<unsigned long long>(v));
    return digits;
}

void check_wavenumber(const Checker &c, double k) {
    if (!std::isfinite(k))
        c.fail(message("k (first argument) = ", k,
                       ": the wavenumber must be finite; pass the real wavenumber of the kernel"));
}

void check_box_edge(const Checker &c, const TreeGeometry &g) {
    if (!std::isfinite(g.box_edge) || !(g.box_edge > 0))
        c.fail(message("TreeGeometry.box_edge = ", g.box_edge,
                       ": must be finite and positive (an edge of 0 makes every translation "
                       "vector 0); give the edge of a box at finest_level"));
}

// A level finer than finest_level has edge 0, and beyond 30 levels above it
// the 32-bit power of two no longer exists.
void check_level_edges(const Checker &c, const TreeGeometry &g, int64_t coarsest,
                       const char *coarsest_name, int64_t finest, const char *finest_name) {
    const int64_t tree_finest = g.finest_level;
    if (finest > tree_finest)
        c.fail(message(finest_name, " = ", finest,
                       ": finer than TreeGeometry.finest_level = ", tree_finest,
                       ", where the level edge is 0 and every translation vector 0; use levels at "
                       "or above the finest level, or correct finest_level"));
    // With finest_level 31, level 1 is 30 above and passes, while level 0 is 31 above and fails.
    if (tree_finest - coarsest > 30)
        c.fail(message(coarsest_name, " = ", coarsest, ": ", tree_finest - coarsest,
                       " levels above TreeGeometry.finest_level = ", tree_finest,
                       ", beyond the 30 that the level edge's 32-bit power of two spans; use a "
                       "shallower level range"));
}

}  // namespace aceops::entry
