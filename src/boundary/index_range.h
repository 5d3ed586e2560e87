// The one range type: indices lower..upper, both included, as Fortran bounds
// and the host's first/last pairs give them; empty when upper < lower. A
// line prints one as "lower..upper".
#ifndef ACEOPS_BOUNDARY_INDEX_RANGE_H
#define ACEOPS_BOUNDARY_INDEX_RANGE_H

#include <cstdint>

namespace aceops::boundary {

struct IndexRange {
    int64_t lower;
    int64_t upper;
    bool empty() const { return upper < lower; }
    bool contains(int64_t i) const { return i >= lower && i <= upper; }
};

// The smallest range holding both; an empty range adds nothing.
inline IndexRange hull(const IndexRange &a, const IndexRange &b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return {a.lower < b.lower ? a.lower : b.lower, a.upper > b.upper ? a.upper : b.upper};
}

}  // namespace aceops::boundary

#endif
