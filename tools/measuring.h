// What the tool measures with: the elements, sizes and shapes of the library's
// arrays, read through their descriptors as a host reads them, and the clock
// of its times with the medians they are reported as.
#ifndef ACEOPS_TOOLS_MEASURING_H
#define ACEOPS_TOOLS_MEASURING_H

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace aceops::tool {

// Element (index...) of the array `d` describes: base + sum (index - lower) x
// stride, copied out (the library's arrays need not be aligned for T).
template <class T, class Descriptor, class... Index>
T element(const Descriptor &d, Index... index) {
    const int64_t indices[] = {static_cast<int64_t>(index)...};
    int64_t offset = 0;
    for (std::size_t i = 0; i < sizeof...(Index); ++i)
        offset += (indices[i] - d.dim[i].lower) * d.dim[i].stride;
    T value;
    std::memcpy(&value, static_cast<const char *>(d.base) + offset, sizeof value);
    return value;
}

// The bytes of the array: its element length times every extent.
template <class Descriptor>
uint64_t bytes_of(const Descriptor &d) {
    uint64_t n = static_cast<uint64_t>(d.element_length);
    for (const auto &dim : d.dim) n *= static_cast<uint64_t>(dim.extent);
    return n;
}

// "10 x 10 x 316"
template <class Descriptor>
std::string shape_of(const Descriptor &d) {
    std::string s;
    for (const auto &dim : d.dim) s += (s.empty() ? "" : " x ") + std::to_string(dim.extent);
    return s;
}

inline double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Seconds of the steady clock, for a clock the method's set-up calls.
inline double steady_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The middle value, or the mean of the two middle ones.
inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace aceops::tool

#endif
