// Elements of any array, found through its descriptor the way a host finds
// them: base + sum over the dimensions of (index - lower bound) x byte stride.
// Tests read what the library stores through this, and not through the
// library's own views, so that a fault there cannot hide itself.
#ifndef ACEOPS_TESTS_DESCRIPTOR_READER_H
#define ACEOPS_TESTS_DESCRIPTOR_READER_H

#include <cstddef>
#include <cstdint>

#include "aceops/aceops.h"

namespace aceops::test {

template <class D>
constexpr std::size_t rank_of = sizeof(D::dim) / sizeof(ArrayDimension);

// The address of element (index...), one index per dimension. Only the base,
// strides and lower bounds are read: extents may lie and strides may be wide
// or negative.
template <class D, class... Index>
char *address(const D &d, Index... index) {
    static_assert(sizeof...(Index) == rank_of<D>, "one index per dimension");
    const int64_t indices[] = {static_cast<int64_t>(index)...};
    int64_t offset = 0;
    for (std::size_t i = 0; i < rank_of<D>; ++i)
        offset += (indices[i] - d.dim[i].lower) * d.dim[i].stride;
    return static_cast<char *>(d.base) + offset;
}

template <class T, class D, class... Index>
T &at(const D &d, Index... index) {
    return *reinterpret_cast<T *>(address(d, index...));
}

// Bytes of an array the library allocated: contiguous, so its element length
// times its extents.
template <class D>
uint64_t byte_size(const D &d) {
    uint64_t size = static_cast<uint64_t>(d.element_length);
    for (const ArrayDimension &dim : d.dim) size *= static_cast<uint64_t>(dim.extent);
    return size;
}

}  // namespace aceops::test

#endif
