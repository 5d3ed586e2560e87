// Read-only views of host arrays. The host decides lower bounds and byte
// strides; only base, stride and lower bound of each dimension are read, never
// extents, element length, offset word or flags. A view knows which record
// field it shows, so that reading an array the host left without storage
// ends the call with a line that names it instead of a crash.
#ifndef ACEOPS_BOUNDARY_HOST_VIEW_H
#define ACEOPS_BOUNDARY_HOST_VIEW_H

#include <cstring>

#include "boundary/allocation.h"

namespace aceops::boundary {

// The entry point that reads a host array, and the array's record field.
struct Origin {
    const char *entry_point = "aceops";
    const char *field = "a host array";
};

// Ends the call: the array named by `origin` has a null base.
[[noreturn]] void fail_missing_array(const Origin &origin);

template <class T, int Rank>
class HostView {
public:
    explicit HostView(const Descriptor<Rank> &d, Origin origin = {})
        : base_(d.base), origin_(origin) {
        for (int i = 0; i < Rank; ++i) {
            dim_[i].stride = d.dim[i].stride;
            dim_[i].lower = d.dim[i].lower;
        }
    }
    template <class... Index>
    T operator()(Index... index) const {
        static_assert(sizeof...(Index) == Rank, "one index per dimension");
        if (base_ == nullptr) fail_missing_array(origin_);
        const int64_t indices[] = {static_cast<int64_t>(index)...};
        int64_t offset = 0;
        for (int i = 0; i < Rank; ++i) offset += (indices[i] - dim_[i].lower) * dim_[i].stride;
        T value;
        // Host strides need not be multiples of the element's alignment.
        std::memcpy(&value, static_cast<const std::byte *>(base_) + offset, sizeof value);
        return value;
    }

private:
    struct Dim {
        int64_t stride;
        int64_t lower;
    };
    const void *base_;
    Origin origin_;
    Dim dim_[Rank];
};

template <class T>
using HostVector = HostView<T, 1>;
template <class T>
using HostMatrix = HostView<T, 2>;

}  // namespace aceops::boundary

#endif
