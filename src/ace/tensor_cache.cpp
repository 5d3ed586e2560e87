#include "ace/tensor_cache.h"

#include <algorithm>

namespace aceops::ace {

namespace {
// Component by component: std::array's == goes through memcmp.
bool same(const GridOffset &a, const GridOffset &b) {
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

std::size_t slot_count(int32_t positions, std::size_t bytes, std::size_t most) {
    const std::size_t tensor = static_cast<std::size_t>(positions) * sizeof(std::complex<double>);
    const std::size_t fit = tensor == 0 ? most : bytes / tensor;
    return std::clamp<std::size_t>(fit, 1, most);
}
}  // namespace

TensorCache::TensorCache(int32_t positions, std::size_t bytes, std::size_t most)
    : positions_(positions), slots_(slot_count(positions, bytes, most)) {}

int32_t TensorCache::claim(const GridOffset &representative, int64_t level, double edge,
                           uint64_t batch) {
    for (std::size_t i = 0; i < slots_.size(); ++i)
        if (slots_[i].used && slots_[i].level == level &&
            same(slots_[i].representative, representative)) {
            slots_[i].batch = batch;
            return static_cast<int32_t>(i);
        }
    for (std::size_t i = 0; i < slots_.size(); ++i)
        if (!slots_[i].used || slots_[i].batch != batch) {
            Slot &s = slots_[i];
            s.used = true;
            s.computed = false;
            s.representative = representative;
            s.level = level;
            s.edge = edge;
            s.batch = batch;
            if (!s.parts) s.parts.reset(new double[2 * static_cast<std::size_t>(positions_)]);
            return static_cast<int32_t>(i);
        }
    return -1;
}

std::vector<int32_t> TensorCache::pending() const {
    std::vector<int32_t> list;
    for (std::size_t i = 0; i < slots_.size(); ++i)
        if (slots_[i].used && !slots_[i].computed) list.push_back(static_cast<int32_t>(i));
    return list;
}

}  // namespace aceops::ace
