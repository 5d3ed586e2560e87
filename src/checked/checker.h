// The pieces every check of checked mode is made of. A stop names the record
// and field, the index and the value found, the rule it breaks and what the
// host should do; a note says what the host almost never means. Host arrays
// are read through the views the set-ups read them through; nothing here
// computes an address or calls the run time.
#ifndef ACEOPS_CHECKED_CHECKER_H
#define ACEOPS_CHECKED_CHECKER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

#include "aceops/aceops.h"
#include "boundary/allocation.h"
#include "boundary/descriptor.h"
#include "boundary/host_view.h"
#include "boundary/message.h"
#include "checked/notes.h"

namespace aceops::checked {

using boundary::HostMatrix;
using boundary::HostVector;
using boundary::HostView;
using boundary::IndexRange;
using boundary::message;

// The bounds of a host dimension as a reader sees them.
std::string bounds_text(const ArrayDimension &d);
// The flags word, for a line.
std::string hex(uint64_t v);

// How a line calls the element type of a host array, and what describes one.
template <class T>
struct ElementType;
template <>
struct ElementType<int32_t> {
    static constexpr const char *name = "int32";
    static constexpr const char *fix =
        "describe the field's own integer array (an int64 array as its int32 low halves: "
        "element length 4 with the int64 strides, as the Fortran module's describe does)";
};
template <>
struct ElementType<double> {
    static constexpr const char *name = "real*8";
    static constexpr const char *fix = "describe the field's own real*8 array";
};

// Why a call reads an element: a text, or a function that makes it only
// when a line needs it.
template <class Why>
std::string reason(const Why &why) {
    if constexpr (std::is_invocable_v<const Why &>)
        return why();
    else
        return std::string(why);
}

class Checker {
public:
    Checker(const char *entry_point, const QuietNotes &quiet)
        : entry_point_(entry_point), quiet_(quiet) {}

    [[noreturn]] void fail(const std::string &line) const;

    // Whether a note is still to be made in this call. Checks whose only
    // outcome is that note ask first. A note the host silenced is made all
    // the same, and not said: the same records are read either way.
    bool wants(Note note) const { return (made_ & note_bit(note)) == 0; }
    // Makes the note, once per call, and says it unless the host silenced it.
    void note(Note note, const std::string &found, const std::string &fix);

    // Element `index` of a host array that the call reads: the base set,
    // element length and rank those of the field where the descriptor
    // gives them (nonzero), every index inside the descriptor's extents.
    // `why` says why the call reads it.
    template <class T, int R, class Why, class... Index>
    void need(const HostView<T, R> &array, const Why &why, Index... index) const {
        static_assert(sizeof...(Index) == R, "one index per dimension");
        const auto &d = array.words();
        const int64_t at[] = {static_cast<int64_t>(index)...};
        if (d.base == nullptr)
            fail(message(element_text(array.name(), at, R), ": the array's base address is null; ",
                         reason(why), ": describe the host's array before the call"));
        need_element_type<T, R>(array.name(), d.element_length, d.rank);
        for (int i = 0; i < R; ++i)
            if (!contains(d.dim[i], at[i]))
                fail(message(element_text(array.name(), at, R), ": index ",
                             R > 1 ? message("in dimension ", i + 1, " ") : std::string(),
                             "outside the array's bounds ", bounds_text(d.dim[i]), "; ",
                             reason(why)));
    }

    // Both ends of a run of indices along the first dimension (the second
    // fixed, for a matrix): the bounds are intervals, so the run is inside.
    template <class T, class Why>
    void need_run(const HostVector<T> &array, int64_t first, int64_t last, const Why &why) const {
        need(array, why, first);
        need(array, why, last);
    }
    template <class T, class Why>
    void need_run(const HostMatrix<T> &array, int64_t first, int64_t last, int64_t second,
                  const Why &why) const {
        need(array, why, first, second);
        need(array, why, last, second);
    }

    // Whether element `index` lies inside the host array's extents, for
    // arrays the call does not need to read that far.
    template <class T, int R, class... Index>
    static bool reaches(const HostView<T, R> &array, Index... index) {
        const int64_t at[] = {static_cast<int64_t>(index)...};
        if (array.words().base == nullptr) return false;
        for (int i = 0; i < R; ++i)
            if (!contains(array.words().dim[i], at[i])) return false;
        return true;
    }

private:
    template <class T, int R>
    void need_element_type(const char *field, int64_t element_length, int64_t rank) const {
        if (element_length != 0 && element_length != static_cast<int64_t>(sizeof(T)))
            fail(message(field, ": element length ", element_length,
                         " in the descriptor, but the field holds ", ElementType<T>::name,
                         " elements of ", sizeof(T),
                         " bytes: the descriptor shows an array of another type; ",
                         ElementType<T>::fix));
        if (rank != 0 && rank != R)
            fail(message(field, ": rank ", rank, " in the descriptor, but the field is a rank-", R,
                         " array; describe it with ", R, R == 1 ? " dimension" : " dimensions"));
    }
    static std::string element_text(const char *field, const int64_t *at, int rank);
    static bool contains(const ArrayDimension &d, int64_t i) {
        // Unsigned difference: exact whenever i >= lower, whatever the magnitudes.
        return d.extent > 0 && i >= d.lower &&
               static_cast<uint64_t>(i) - static_cast<uint64_t>(d.lower) <
                   static_cast<uint64_t>(d.extent);
    }

    const char *entry_point_;
    QuietNotes quiet_;
    uint32_t made_ = 0;
};

// Scalars that both set-ups read.
void check_wavenumber(const Checker &checker, double k);
void check_box_edge(const Checker &checker, double box_edge);
// Level edges box_edge * 2^(finest_level - l) for coarsest..finest.
void check_level_edges(const Checker &checker, int64_t finest_level, int64_t coarsest,
                       const char *coarsest_name, int64_t finest, const char *finest_name);

// A set-up writes every component afresh: one that still holds storage
// (a base and the allocated bit) would lose what an earlier set-up left.
template <class D>
void check_no_storage(const Checker &checker, const D &d, const char *field, const char *release) {
    if (!boundary::holds_storage(d)) return;
    checker.fail(message(field, " is still allocated (flags word ",
                         hex(static_cast<uint64_t>(d.flags)),
                         "): this set-up would write it afresh and lose its storage; release the "
                         "record with ",
                         release,
                         " first (a record never set up must start with base words of 0, as zeroed "
                         "records and the Fortran module's types do)"));
}

}  // namespace aceops::checked

#endif
