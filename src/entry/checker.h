// The pieces every check of checked mode is made of. A message names the
// record and field, the index and the value found, the rule it breaks and
// what the host should do. Nothing here calls the run time.
#ifndef ACEOPS_ENTRY_CHECKER_H
#define ACEOPS_ENTRY_CHECKER_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "aceops/aceops.h"
#include "boundary/descriptor.h"
#include "boundary/message.h"
#include "boundary/report.h"

namespace aceops::entry {

using boundary::message;
using boundary::Span;

// The bounds of a host dimension as a reader sees them.
std::string bounds_text(const ArrayDimension &d);
// The flags word, for a line.
std::string hex(uint64_t v);

class Checker {
public:
    explicit Checker(const char *entry_point) : entry_point_(entry_point) {}

    [[noreturn]] void fail(const std::string &line) const {
        boundary::fail_bad_input(entry_point_, line);
    }

    // Element `index` of a host array that the call reads: the base must be
    // set and every index inside the descriptor's bounds. `why` says why the
    // call reads it and what to do.
    template <class D, std::size_t R>
    void need(const D &d, const char *name, const int64_t (&index)[R],
              const std::string &why) const {
        static_assert(sizeof(d.dim) / sizeof(ArrayDimension) == R, "one index per dimension");
        std::string at = std::string(name) + "(";
        for (std::size_t i = 0; i < R; ++i) at += message(i == 0 ? "" : ", ", index[i]);
        at += ")";
        if (d.base == nullptr)
            fail(message(at, ": the array's base address is null; ", why,
                         ": describe the host's array before the call"));
        for (std::size_t i = 0; i < R; ++i)
            if (!contains(d.dim[i], index[i]))
                fail(message(at, ": index ",
                             R > 1 ? message("in dimension ", i + 1, " ") : std::string(),
                             "outside the array's bounds ", bounds_text(d.dim[i]), "; ", why));
    }

    // Whether element `index` lies inside the host array's bounds, for
    // arrays the call does not need to read that far.
    template <class D, std::size_t R>
    static bool reaches(const D &d, const int64_t (&index)[R]) {
        if (d.base == nullptr) return false;
        for (std::size_t i = 0; i < R; ++i)
            if (!contains(d.dim[i], index[i])) return false;
        return true;
    }

    // Both ends of a run of indices along the first dimension (the second
    // fixed, for a matrix): the bounds are intervals, so the run is inside.
    void need_run(const ArrayDescriptor1 &d, const char *name, int64_t first, int64_t last,
                  const std::string &why) const {
        need(d, name, {first}, why);
        need(d, name, {last}, why);
    }
    void need_run(const ArrayDescriptor2 &d, const char *name, int64_t first, int64_t last,
                  int64_t second, const std::string &why) const {
        need(d, name, {first, second}, why);
        need(d, name, {last, second}, why);
    }

    // An int32 element already checked by need().
    template <class D, class... Index>
    static int64_t value(const D &d, Index... index) {
        int32_t v;
        std::memcpy(&v, boundary::element_address(d, index...), sizeof v);
        return v;
    }

private:
    static bool contains(const ArrayDimension &d, int64_t i) {
        // Unsigned difference: exact whenever i >= lower, whatever the magnitudes.
        return d.extent > 0 && i >= d.lower &&
               static_cast<uint64_t>(i) - static_cast<uint64_t>(d.lower) <
                   static_cast<uint64_t>(d.extent);
    }

    const char *entry_point_;
};

// A level's run of boxes first_box(l)..last_box(l).
struct LevelBoxes {
    int64_t first, last;
    bool empty() const { return last < first; }
};

// Scalars that both set-ups read.
void check_wavenumber(const Checker &c, double k);
void check_box_edge(const Checker &c, const TreeGeometry &g);
// Level edges box_edge * 2^(finest_level - l) for coarsest..finest.
void check_level_edges(const Checker &c, const TreeGeometry &g, int64_t coarsest,
                       const char *coarsest_name, int64_t finest, const char *finest_name);

// A set-up writes every component afresh: one whose flags word still says
// allocated holds storage of an earlier set-up that would be lost.
template <class D>
void check_released(const Checker &c, const D &d, const char *field, const char *release) {
    if ((d.flags & 1) == 0) return;
    c.fail(message(field, " is still allocated (flags word ", hex(static_cast<uint64_t>(d.flags)),
                   "): this set-up would write it afresh and lose its storage; release the "
                   "record with ",
                   release, " first (a record never set up must start zeroed)"));
}

}  // namespace aceops::entry

#endif
