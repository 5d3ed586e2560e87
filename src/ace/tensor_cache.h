// Derivative tensors of class representatives, each at its level's edge, in
// a bounded number of slots. Slots are claimed for the translations of one
// batch, which may span levels; a batch ends when it would need more
// classes than there are slots, and the next batch may then reuse any slot.
#ifndef ACEOPS_ACE_TENSOR_CACHE_H
#define ACEOPS_ACE_TENSOR_CACHE_H

#include <complex>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "ace/derivative_symmetry.h"

namespace aceops::ace {

class TensorCache {
public:
    // Slots of `positions` entries each: as many as fit in `bytes`, 1 at
    // the least and `most` at the most.
    TensorCache(int32_t positions, std::size_t bytes, std::size_t most);

    // The slot that holds (or will hold) the class at the level of that
    // edge, or -1 when every slot is taken by the current batch.
    int32_t claim(const GridOffset &representative, int64_t level, double edge, uint64_t batch);
    std::size_t slots() const { return slots_.size(); }
    // Slots claimed but not yet evaluated; the caller evaluates them.
    std::vector<int32_t> pending() const;

    const GridOffset &representative(int32_t slot) const { return slot_(slot).representative; }
    double edge(int32_t slot) const { return slot_(slot).edge; }
    std::complex<double> *tensor(int32_t slot) { return slot_(slot).tensor(); }
    const std::complex<double> *tensor(int32_t slot) const { return slot_(slot).tensor(); }
    void computed(int32_t slot) { slot_(slot).computed = true; }

private:
    struct Slot {
        bool used = false, computed = false;
        GridOffset representative{};
        int64_t level = 0;
        double edge = 0.0;
        uint64_t batch = 0;
        // Not zeroed: the worker that evaluates a tensor writes every entry,
        // and its pages are then that worker's.
        std::unique_ptr<double[]> parts;
        std::complex<double> *tensor() const {
            return reinterpret_cast<std::complex<double> *>(parts.get());
        }
    };
    Slot &slot_(int32_t i) { return slots_[static_cast<std::size_t>(i)]; }
    const Slot &slot_(int32_t i) const { return slots_[static_cast<std::size_t>(i)]; }

    // Where each class held now sits.
    struct Key {
        int64_t level;
        GridOffset representative;
        bool operator==(const Key &other) const;
    };
    struct KeyHash {
        std::size_t operator()(const Key &key) const;
    };

    int32_t positions_;
    std::vector<Slot> slots_;
    std::unordered_map<Key, int32_t, KeyHash> index_;
};

}  // namespace aceops::ace

#endif
