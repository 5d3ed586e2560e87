// Read-only views of host arrays. The host decides lower bounds and byte
// strides; only base, stride and lower bound of each dimension are read, never
// extents, element length, offset word or flags.
#ifndef ACEOPS_BOUNDARY_HOST_VIEW_H
#define ACEOPS_BOUNDARY_HOST_VIEW_H

#include <cstring>

#include "boundary/allocation.h"

namespace aceops::boundary {

template <class T, int Rank>
class HostView {
public:
    explicit HostView(const Descriptor<Rank> &d) : base_(d.base) {
        for (int i = 0; i < Rank; ++i) {
            dim_[i].stride = d.dim[i].stride;
            dim_[i].lower = d.dim[i].lower;
        }
    }
    template <class... Index>
    T operator()(Index... index) const {
        static_assert(sizeof...(Index) == Rank, "one index per dimension");
        const int64_t indices[] = {static_cast<int64_t>(index)...};
        int64_t offset = 0;
        for (int i = 0; i < Rank; ++i) offset += (indices[i] - dim_[i].lower) * dim_[i].stride;
        T value;
        // Host strides need not be multiples of the element's alignment.
        std::memcpy(&value, static_cast<const std::byte *>(base_) + offset, sizeof value);
        return value;
    }
    bool empty() const { return base_ == nullptr; }

private:
    struct Dim {
        int64_t stride;
        int64_t lower;
    };
    const void *base_;
    Dim dim_[Rank];
};

template <class T>
using HostVector = HostView<T, 1>;
template <class T>
using HostMatrix = HostView<T, 2>;

}  // namespace aceops::boundary

#endif
