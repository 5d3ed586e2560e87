// Array descriptors as the host's run time lays them out, and the one
// addressing rule, for host arrays and the library's own alike:
// element (i_1..i_rank) lies at base + sum (i_d - lower_d) * stride_d.
// Nothing here reads an extent, the element length, the offset word or the
// flags.
#ifndef ACEOPS_BOUNDARY_DESCRIPTOR_H
#define ACEOPS_BOUNDARY_DESCRIPTOR_H

#include <cstddef>
#include <cstdint>

#include "aceops/aceops.h"
#include "boundary/index_range.h"

namespace aceops::boundary {

template <int Rank>
struct DescriptorOfRank;
template <>
struct DescriptorOfRank<1> {
    using type = ArrayDescriptor1;
};
template <>
struct DescriptorOfRank<2> {
    using type = ArrayDescriptor2;
};
template <>
struct DescriptorOfRank<3> {
    using type = ArrayDescriptor3;
};
template <int Rank>
using Descriptor = typename DescriptorOfRank<Rank>::type;

template <class D>
constexpr int rank_of = static_cast<int>(sizeof(D::dim) / sizeof(ArrayDimension));

// The address of an element, by the rule above.
template <class D, class... Index>
std::byte *element_address(const D &d, Index... index) {
    static_assert(sizeof...(Index) == rank_of<D>, "one index per dimension");
    const int64_t indices[] = {static_cast<int64_t>(index)...};
    int64_t offset = 0;
    for (int i = 0; i < rank_of<D>; ++i) offset += (indices[i] - d.dim[i].lower) * d.dim[i].stride;
    return static_cast<std::byte *>(d.base) + offset;
}

}  // namespace aceops::boundary

#endif
