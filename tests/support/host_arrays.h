// Host-owned arrays for test records, described the way a Fortran host would
// describe them: any lower bounds, byte strides that may be wider than the
// element (spacing > 1 leaves gaps). Descriptor words the library must never
// read (extents, element length, offset, flags) are filled with nonsense,
// unless the arena fills them as a Fortran host does (which checked mode reads).
#ifndef ACEOPS_TESTS_HOST_ARRAYS_H
#define ACEOPS_TESTS_HOST_ARRAYS_H

#include <cstring>
#include <memory>
#include <vector>

#include "aceops/aceops.h"

namespace aceops::test {

class HostArena {
public:
    // Describe the arrays that follow with their true extents and element length.
    void fill_extents(bool on) { fill_extents_ = on; }

    // A vector with lower bound `lower`; values[i] is element lower + i.
    template <class T>
    void vector(ArrayDescriptor1 &d, int64_t lower, const std::vector<T> &values,
                int64_t spacing = 1) {
        const int64_t stride = static_cast<int64_t>(sizeof(T)) * spacing;
        std::byte *base = storage(values.size() * static_cast<std::size_t>(stride));
        for (std::size_t i = 0; i < values.size(); ++i)
            std::memcpy(base + i * static_cast<std::size_t>(stride), &values[i], sizeof(T));
        describe(d, base, sizeof(T), {{static_cast<int64_t>(values.size()), stride, lower}});
    }

    // A column-major matrix: values[i + rows * j] is element (lower1 + i, lower2 + j).
    template <class T>
    void matrix(ArrayDescriptor2 &d, int64_t lower1, int64_t lower2, int64_t rows,
                const std::vector<T> &values, int64_t spacing = 1) {
        const int64_t columns = rows == 0 ? 0 : static_cast<int64_t>(values.size()) / rows;
        const int64_t stride1 = static_cast<int64_t>(sizeof(T)) * spacing;
        const int64_t stride2 = stride1 * rows + 8;  // padding between columns
        std::byte *base = storage(static_cast<std::size_t>(stride2 * columns));
        for (int64_t j = 0; j < columns; ++j)
            for (int64_t i = 0; i < rows; ++i)
                std::memcpy(base + i * stride1 + j * stride2,
                            &values[static_cast<std::size_t>(i + rows * j)], sizeof(T));
        describe(d, base, sizeof(T), {{rows, stride1, lower1}, {columns, stride2, lower2}});
    }

private:
    std::byte *storage(std::size_t bytes) {
        blocks_.push_back(std::make_unique<std::byte[]>(bytes + 16));
        std::memset(blocks_.back().get(), 0x5A, bytes + 16);
        return blocks_.back().get();
    }
    template <class D, std::size_t R>
    void describe(D &d, std::byte *base, std::size_t element_length,
                  const ArrayDimension (&dims)[R]) const {
        d.base = base;
        d.element_length = fill_extents_ ? static_cast<int64_t>(element_length) : -999;
        d.offset = fill_extents_ ? 0 : 0x7777;
        d.flags = fill_extents_ ? 1 : 0xDEAD;
        d.rank = static_cast<int64_t>(R);
        d.reserved = 0;
        for (std::size_t i = 0; i < R; ++i) {
            d.dim[i].extent = fill_extents_ ? dims[i].extent : -12345;
            d.dim[i].stride = dims[i].stride;
            d.dim[i].lower = dims[i].lower;
        }
    }
    std::vector<std::unique_ptr<std::byte[]>> blocks_;
    bool fill_extents_ = false;
};

}  // namespace aceops::test

#endif
