// The one place that writes descriptor words and calls the host's run time
// to allocate or release. Two kinds of array exist: record components (they
// outlive the call and belong to the host) and local work arrays of one call.
#ifndef ACEOPS_BOUNDARY_ALLOCATION_H
#define ACEOPS_BOUNDARY_ALLOCATION_H

#include <cstdint>
#include <cstring>

#include "aceops/aceops.h"
#include "boundary/descriptor.h"

namespace aceops::boundary {

// The descriptor's flags word, named by the part each bit plays in the
// allocation and release protocol with the host's run time.
namespace flag {
constexpr uint64_t allocated = 0x1;               // set by every allocation, cleared by a release
constexpr uint64_t run_time_own = 0x2;            // never set by us; handed on at release
constexpr uint64_t defined = 0x4;                 // set by every allocation, never cleared
constexpr uint64_t local_array = 0x80;            // a work array of one call, from its start
constexpr uint64_t kept_by_local = 0x100;         // kept when a local array is allocated
constexpr uint64_t run_time_cleared = 0x800;      // never set; a release hands it on and clears it
constexpr uint64_t size_state = 0xFF0000000;      // cleared by an allocation, which then sets
constexpr uint64_t size_known = 0x40000000;       //   this bit of them
constexpr uint64_t carried = 0xF000000000;        // kept by a local array; handed on both ways
constexpr uint64_t carried_high = 0x10000000000;  // never set; handed on both ways
// A successful release of a record component clears these; of a local
// array only the first two.
constexpr uint64_t cleared_by_component_release =
    allocated | run_time_cleared | size_state | carried;
constexpr uint64_t cleared_by_local_release = allocated | run_time_cleared;
}  // namespace flag

// The 32-bit flags argument of the run time's allocation and release calls,
// composed from the flags word.
namespace argument {
constexpr uint32_t allocated = 1u << 1;         // the word's allocated bit
constexpr uint32_t run_time_own = 1u << 2;      // the word's run_time_own bit (release)
constexpr uint32_t overflow = 1u << 4;          // the size overflowed (allocation)
constexpr uint32_t run_time_cleared = 1u << 8;  // the word's run_time_cleared bit (release)
constexpr uint32_t always = 1u << 18;           // set in every call
constexpr int carried_shift = 15;               // word bits 36..40 travel as bits 21..25
}  // namespace argument

enum class ArrayKind { record_component, local_array };

// Flags handed to the run time, composed from the descriptor's flags word.
uint32_t allocation_flags(ArrayKind kind, uint64_t flags_word, bool overflow);
uint32_t release_flags(uint64_t flags_word);

namespace detail {
// Overflow-checked byte size through the run time; true when it overflowed.
bool checked_size(int rank, const int64_t *extents, int64_t element_length, uint64_t *size);
// The run time's status: nonzero when it refused, as ALLOCATE with STAT= does.
int run_time_allocate(ArrayKind kind, uint64_t size, void **base, uint32_t flags);
int run_time_release(void *base, uint32_t flags);
}  // namespace detail

// Writes the descriptor words, then allocates through the run time. The new
// array is contiguous and column-major; its content is whatever the run time
// hands out (callers fill it). The base is written afresh too: a run time
// that refuses leaves the base word as it was, and what a record held before
// (junk, or an earlier set-up's block) must never be taken for new memory.
// A refused allocation leaves a null base, whatever the run time wrote.
// Returns the array's size in bytes as asked of the run time, served or not
// (element length times the extents, as byte_size reads it back).
template <class D>
uint64_t allocate(ArrayKind kind, D &d, int64_t element_length,
                  const IndexRange (&bounds)[rank_of<D>]) {
    constexpr int rank = rank_of<D>;
    d.element_length = element_length;
    d.offset = 0;
    d.rank = rank;
    int64_t stride = element_length;
    int64_t extents[rank];
    for (int i = 0; i < rank; ++i) {
        const int64_t extent =
            bounds[i].upper < bounds[i].lower ? 0 : bounds[i].upper - bounds[i].lower + 1;
        extents[i] = extent;
        d.dim[i].extent = extent;
        d.dim[i].stride = stride;
        d.dim[i].lower = bounds[i].lower;
        // Wraps only where the run time's size check reports overflow anyway.
        stride =
            static_cast<int64_t>(static_cast<uint64_t>(stride) * static_cast<uint64_t>(extent));
    }
    if (kind == ArrayKind::record_component) {
        d.flags = flag::allocated | flag::defined;
    } else {
        d.flags = flag::allocated | flag::defined | flag::local_array |
                  (d.flags & (flag::kept_by_local | flag::carried));
    }
    uint64_t size = 0;
    const bool overflow = detail::checked_size(rank, extents, element_length, &size);
    d.flags = (d.flags & ~flag::size_state) | flag::size_known;
    d.base = nullptr;
    if (detail::run_time_allocate(kind, size, &d.base, allocation_flags(kind, d.flags, overflow)) !=
        0)
        d.base = nullptr;
    return static_cast<uint64_t>(stride);
}

// Releases a record component without testing it first. On success the base
// is null and the allocation bits are clear; a refusal leaves every word as it
// was. Returns the run time's answer.
template <class D>
int release_component(D &d) {
    const int result = detail::run_time_release(d.base, release_flags(d.flags));
    if (result == 0) {
        d.base = nullptr;
        d.flags &= ~flag::cleared_by_component_release;
    }
    return result;
}

// Releases a local work array if it is allocated.
template <class D>
void release_local(D &d) {
    if ((d.flags & flag::allocated) == 0) return;
    if (detail::run_time_release(d.base, release_flags(d.flags)) == 0) {
        d.base = nullptr;
        d.flags &= ~flag::cleared_by_local_release;
    }
}

template <class D>
bool is_allocated(const D &d) {
    return (d.flags & flag::allocated) != 0;
}

// A component holds storage when its base is set and its flags word says
// allocated: a base of 0 is unallocated whatever the flags word holds (a
// record never set up may carry junk there), and a base without the bit is
// not storage the run time handed out.
template <class D>
bool holds_storage(const D &d) {
    return d.base != nullptr && is_allocated(d);
}

// The part of first..last whose elements an outer array of records holds
// and that a release may read: none unless the array has a base, its
// allocated bit, rank 1 and the expected element length. A record never set
// up, or released already, so has no elements to walk; for a correctly
// paired release the whole range comes back.
inline IndexRange readable_elements(const ArrayDescriptor1 &outer, int64_t element_length,
                                    int64_t first, int64_t last) {
    const bool readable = holds_storage(outer) && outer.rank == 1 &&
                          outer.element_length == element_length && outer.dim[0].extent > 0;
    if (!readable) return {0, -1};
    const int64_t lower = outer.dim[0].lower, upper = lower + (outer.dim[0].extent - 1);
    return {first > lower ? first : lower, last < upper ? last : upper};
}

// Bytes of an array the library allocated (contiguous by construction).
template <class D>
uint64_t byte_size(const D &d) {
    uint64_t size = static_cast<uint64_t>(d.element_length);
    for (int i = 0; i < rank_of<D>; ++i) size *= static_cast<uint64_t>(d.dim[i].extent);
    return size;
}

// True when the memory a descriptor claims was handed out: its byte size
// does not overflow and a nonempty array has a base. Nothing is written
// through a descriptor that fails this: a run time may serve an overflowing
// request, or refuse one with a status as ALLOCATE with STAT= does (allocate
// then leaves the base null).
template <class D>
bool served(const D &d) {
    uint64_t size = static_cast<uint64_t>(d.element_length);
    for (const auto &dim : d.dim) {
        const uint64_t extent = static_cast<uint64_t>(dim.extent);
        if (extent != 0 && size > UINT64_MAX / extent) return false;
        size *= extent;
    }
    return size == 0 || d.base != nullptr;
}

// Zeroes a served array; does nothing for one that is not.
template <class D>
void zero_fill(D &d) {
    if (!served(d)) return;
    const uint64_t size = byte_size(d);
    if (size != 0) std::memset(d.base, 0, size);
}

// A typed element of an array the library allocated (aligned, contiguous).
template <class T, class D, class... Index>
T &element(const D &d, Index... index) {
    return *reinterpret_cast<T *>(element_address(d, index...));
}

}  // namespace aceops::boundary

#endif
