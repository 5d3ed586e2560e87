// Read-only views of host arrays. The host decides lower bounds and byte
// strides; a set-up reads an element through base, stride and lower bound of
// each dimension alone. A view knows which record field it shows, so that
// reading an array the host left without storage ends the call with a line
// that names it instead of a crash, and so that checked mode, which also
// compares the descriptor's other words (extents, element length, rank)
// with the field, reads the same array through the same view.
#ifndef ACEOPS_BOUNDARY_HOST_VIEW_H
#define ACEOPS_BOUNDARY_HOST_VIEW_H

#include <cstring>

#include "boundary/descriptor.h"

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
    explicit HostView(const Descriptor<Rank> &words, Origin origin = {})
        : words_(words), origin_(origin) {}
    template <class... Index>
    T operator()(Index... index) const {
        static_assert(sizeof...(Index) == Rank, "one index per dimension");
        if (words_.base == nullptr) fail_missing_array(origin_);
        T value;
        // Host strides need not be multiples of the element's alignment.
        std::memcpy(&value, element_address(words_, index...), sizeof value);
        return value;
    }

    // The record field, as a line names it.
    const char *name() const { return origin_.field; }
    // The host's descriptor words. A set-up reads base, strides and lower
    // bounds alone; only checked mode looks at the others.
    const Descriptor<Rank> &words() const { return words_; }
    // Reads elements first, first + 1, ... of a vector in turn, with one
    // check for storage and one address for the whole walk.
    class Walk {
    public:
        T next() {
            T value;
            std::memcpy(&value, base_ + offset_, sizeof value);
            offset_ += stride_;
            return value;
        }

    private:
        friend class HostView;
        Walk(const std::byte *base, int64_t offset, int64_t stride)
            : base_(base), offset_(offset), stride_(stride) {}
        const std::byte *base_;
        int64_t offset_, stride_;
    };
    Walk walk_from(int64_t first) const {
        static_assert(Rank == 1, "a walk runs along a vector");
        if (words_.base == nullptr) fail_missing_array(origin_);
        return Walk(static_cast<const std::byte *>(words_.base),
                    (first - words_.dim[0].lower) * words_.dim[0].stride, words_.dim[0].stride);
    }

private:
    // A copy of the host's words.
    Descriptor<Rank> words_;
    Origin origin_;
};

template <class T>
using HostVector = HostView<T, 1>;
template <class T>
using HostMatrix = HostView<T, 2>;

}  // namespace aceops::boundary

#endif
