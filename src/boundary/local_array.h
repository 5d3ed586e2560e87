// A work array of one set-up call, allocated and released through the host's
// run time like a Fortran local allocatable. The owner releases it, in the
// order its routine documents (see release_local_arrays).
#ifndef ACEOPS_BOUNDARY_LOCAL_ARRAY_H
#define ACEOPS_BOUNDARY_LOCAL_ARRAY_H

#include "boundary/allocation.h"

namespace aceops::boundary {

template <class T, int Rank>
class LocalArray {
public:
    // Every call starts from base 0, flags 0x80, the rank, all else 0.
    LocalArray() {
        std::memset(&descriptor_, 0, sizeof descriptor_);
        descriptor_.flags = flag::local_array;
        descriptor_.rank = Rank;
    }
    LocalArray(const LocalArray &) = delete;
    LocalArray &operator=(const LocalArray &) = delete;

    // The bytes asked of the run time.
    uint64_t allocate(const IndexRange (&bounds)[Rank]) {
        return boundary::allocate(ArrayKind::local_array, descriptor_, sizeof(T), bounds);
    }
    void release() { release_local(descriptor_); }

    T *data() const { return static_cast<T *>(descriptor_.base); }
    // False when the run time did not hand out the memory (a null base for
    // a nonempty array): nothing may be written into it then.
    bool served() const { return boundary::served(descriptor_); }
    template <class... Index>
    T &operator()(Index... index) const {
        return element<T>(descriptor_, index...);
    }
    const Descriptor<Rank> &descriptor() const { return descriptor_; }

private:
    Descriptor<Rank> descriptor_;
};

template <class... Arrays>
void release_local_arrays(Arrays &...arrays) {
    (arrays.release(), ...);
}

}  // namespace aceops::boundary

#endif
