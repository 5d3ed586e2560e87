/*
 * Keeps tensors in a fixed set of slots, with a hash index from level and class representative to
 * the slot that holds them. claim stamps a slot with the caller's batch, pending lists what still
 * needs evaluating, and the caller then marks those slots computed. A class met again in a later
 * batch keeps its tensor if its slot was not reused.
 */
#include "ace/tensor_cache.h"

#include <algorithm>

namespace aceops::ace {

bool TensorCache::Key::operator==(const Key &o) const {
    return level == o.level && representative[0] == o.representative[0] &&
           representative[1] == o.representative[1] && representative[2] == o.representative[2];
}

std::size_t TensorCache::KeyHash::operator()(const Key &k) const {
    uint64_t h = static_cast<uint64_t>(k.level);
    for (int64_t c : k.representative) h = h * 0x9E3779B97F4A7C15ull + static_cast<uint64_t>(c);
    return static_cast<std::size_t>(h ^ (h >> 29));
}

namespace {

std::size_t slot_count(int32_t positions, std::size_t bytes, std::size_t most) {
    const std::size_t tensor = static_cast<std::size_t>(positions) * sizeof(std::complex<double>);
    // At 16 bytes an entry, 100000 positions in 16 MiB give 10 slots; a tensor larger than the
    // budget still gets one.
    const std::size_t fit = tensor == 0 ? most : bytes / tensor;
    return std::clamp<std::size_t>(fit, 1, most);
}
}  // namespace

TensorCache::TensorCache(int32_t positions, std::size_t bytes, std::size_t most)
    : positions_(positions), slots_(slot_count(positions, bytes, most)) {}

int32_t TensorCache::claim(const GridOffset &representative, int64_t level, double edge,
                           uint64_t batch) {
    const Key key{level, representative};
    const auto found = index_.find(key);
    if (found != index_.end()) {
        // Renewing the stamp keeps a later claim of this batch from taking the slot.
        slots_[static_cast<std::size_t>(found->second)].batch = batch;
        return found->second;
    }
    for (std::size_t i = 0; i < slots_.size(); ++i)
        if (!slots_[i].used || slots_[i].batch != batch) {
            Slot &s = slots_[i];
            // The old key must go, or its class would later be found at a slot holding another
            // tensor.
            if (s.used) index_.erase(Key{s.level, s.representative});
            index_.emplace(key, static_cast<int32_t>(i));
            s.used = true;
            s.computed = false;
            s.representative = representative;
            s.level = level;
            s.edge = edge;
            s.batch = batch;
            // The buffer outlives reuse, as every slot has the same size.
            if (!s.parts) s.parts.reset(new double[2 * static_cast<std::size_t>(positions_)]);
            return static_cast<int32_t>(i);
        }
    // A retry under a new batch number succeeds, as there is at least one slot.
    return -1;
}

std::vector<int32_t> TensorCache::pending() const {
    std::vector<int32_t> list;
    for (std::size_t i = 0; i < slots_.size(); ++i)
        if (slots_[i].used && !slots_[i].computed) list.push_back(static_cast<int32_t>(i));
    return list;
}

}  // namespace aceops::ace
