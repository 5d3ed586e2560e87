// A view of one array component of a host record that the library
// allocates: its element type and rank, beside the descriptor it lives in.
// The drivers allocate, fill and release outputs through it and never touch
// descriptor words or addresses by hand. The writing twin of HostView, and
// the record-side counterpart of LocalArray.
#ifndef ACEOPS_BOUNDARY_RECORD_COMPONENT_H
#define ACEOPS_BOUNDARY_RECORD_COMPONENT_H

#include <cstdint>

#include "boundary/allocation.h"

namespace aceops::boundary {

template <class T, int Rank>
class RecordComponent {
public:
    explicit RecordComponent(Descriptor<Rank> &descriptor) : descriptor_(descriptor) {}

    // Writes the descriptor afresh and asks the run time for the memory
    // (its content is whatever the run time hands out); returns the bytes
    // asked for.
    uint64_t allocate(const IndexRange (&bounds)[Rank]) {
        return boundary::allocate(ArrayKind::record_component, descriptor_, sizeof(T), bounds);
    }
    // False when the memory the descriptor claims was not handed out:
    // nothing may be written through it then.
    bool served() const { return boundary::served(descriptor_); }
    // Zero bits in every element of a served array.
    void zero_fill() const { boundary::zero_fill(descriptor_); }
    // The bytes of a served array's elements, 0 for one that is not.
    uint64_t bytes() const { return served() ? byte_size(descriptor_) : 0; }
    // The run time's answer; a refusal leaves the descriptor as it was.
    int release() { return release_component(descriptor_); }

    template <class... Index>
    T &operator()(Index... index) const {
        return element<T>(descriptor_, index...);
    }
    T *data() const { return static_cast<T *>(descriptor_.base); }

    // first..last cut to the elements a release may read (rank 1): none
    // unless the array holds elements of this type.
    IndexRange readable(int64_t first, int64_t last) const {
        static_assert(Rank == 1, "records of records are vectors");
        return readable_elements(descriptor_, sizeof(T), first, last);
    }

private:
    Descriptor<Rank> &descriptor_;
};

}  // namespace aceops::boundary

#endif
