#include "fmm/box_waves.h"

#include <complex>

#include "boundary/record_component.h"

namespace aceops::fmm {

using boundary::IndexRange;
using WaveStore = boundary::RecordComponent<BoxWaves, 1>;
using WavePart = boundary::RecordComponent<std::complex<float>, 1>;

namespace {

// One pass handles two stores, box by box: store `a` then store `b`, with
// their numbers 1..4 (which name their wave flags).
struct StorePair {
    WaveStore a, b;
    int number_a, number_b;
};

StorePair waves_1_and_2(FmmOperators &ops) {
    return {WaveStore(ops.waves_1), WaveStore(ops.waves_2), 1, 2};
}
StorePair waves_3_and_4(FmmOperators &ops) {
    return {WaveStore(ops.waves_3), WaveStore(ops.waves_4), 3, 4};
}

void give_parts(BoxWaves &box, int64_t last_direction) {
    WavePart parts[] = {WavePart(box.part1), WavePart(box.part2), WavePart(box.part3)};
    for (WavePart &part : parts) part.allocate({{-1, last_direction}});
    for (WavePart &part : parts) part.zero_fill();
}

void free_parts(BoxWaves &box) {
    WavePart(box.part1).release();
    WavePart(box.part2).release();
    WavePart(box.part3).release();
}

// Box by box, the flagged element of store a, then that of store b, each
// only where its outer array holds elements that may be touched.
template <class Visit>
void for_each_flagged(const boundary::LevelView &level, const StorePair &pair,
                      const IndexRange &in_a, const IndexRange &in_b, Visit visit) {
    const IndexRange either = boundary::hull(in_a, in_b);
    for (int64_t box = either.lower; box <= either.upper; ++box) {
        if (in_a.contains(box) && level.flagged(pair.number_a, box)) visit(pair.a(box));
        if (in_b.contains(box) && level.flagged(pair.number_b, box)) visit(pair.b(box));
    }
}

// Every box of a store that could be allocated; none of one that could not.
IndexRange built_boxes(const WaveStore &store, const HybridSizes &sizes) {
    if (!store.served() || sizes.boxes.empty()) return {0, -1};
    return sizes.boxes;
}

void build_pair(const boundary::LevelView &level, StorePair pair, const HybridSizes &sizes) {
    pair.a.allocate({sizes.boxes});
    pair.b.allocate({sizes.boxes});
    for_each_flagged(level, pair, built_boxes(pair.a, sizes), built_boxes(pair.b, sizes),
                     [&](BoxWaves &box) { give_parts(box, sizes.last_direction); });
}

void release_pair(const boundary::LevelView &level, StorePair pair, int64_t first, int64_t last) {
    for_each_flagged(level, pair, pair.a.readable(first, last), pair.b.readable(first, last),
                     free_parts);
    pair.a.release();
    pair.b.release();
}

}  // namespace

void build_box_waves(const boundary::LevelView &level, const HybridSizes &sizes,
                     FmmOperators &ops) {
    build_pair(level, waves_1_and_2(ops), sizes);
    build_pair(level, waves_3_and_4(ops), sizes);
}

void release_box_waves(const boundary::LevelView &level, const IndexRange &boxes,
                       FmmOperators &ops) {
    release_pair(level, waves_1_and_2(ops), boxes.lower, boxes.upper);
    release_pair(level, waves_3_and_4(ops), boxes.lower, boxes.upper);
}

}  // namespace aceops::fmm
