#include "fmm/box_waves.h"

#include <complex>
#include <initializer_list>

#include "boundary/allocation.h"

namespace aceops::fmm {

using boundary::ArrayKind;

namespace {

// One pass handles two stores, box by box: store `a` then store `b`, with
// their numbers 1..4 (which name their wave flags).
struct StorePair {
    ArrayDescriptor1 &a, &b;
    int number_a, number_b;
};

StorePair waves_1_and_2(FmmOperators &ops) { return {ops.waves_1, ops.waves_2, 1, 2}; }
StorePair waves_3_and_4(FmmOperators &ops) { return {ops.waves_3, ops.waves_4, 3, 4}; }

void give_parts(BoxWaves &box, int64_t last_direction) {
    for (ArrayDescriptor1 *part : {&box.part1, &box.part2, &box.part3})
        boundary::allocate(ArrayKind::record_component, *part, sizeof(std::complex<float>),
                           {{-1, last_direction}});
    for (ArrayDescriptor1 *part : {&box.part1, &box.part2, &box.part3}) boundary::zero_fill(*part);
}

void free_parts(BoxWaves &box) {
    for (ArrayDescriptor1 *part : {&box.part1, &box.part2, &box.part3})
        boundary::release_component(*part);
}

// Box by box, the flagged element of store a, then that of store b, each
// only where its outer array holds elements that may be touched.
template <class Visit>
void for_each_flagged(const boundary::LevelView &level, const StorePair &pair,
                      const boundary::IndexRange &in_a, const boundary::IndexRange &in_b,
                      Visit visit) {
    const boundary::IndexRange either = boundary::hull(in_a, in_b);
    for (int64_t box = either.lower; box <= either.upper; ++box) {
        if (in_a.contains(box) && level.flagged(pair.number_a, box))
            visit(boundary::element<BoxWaves>(pair.a, box));
        if (in_b.contains(box) && level.flagged(pair.number_b, box))
            visit(boundary::element<BoxWaves>(pair.b, box));
    }
}

// Every box of a store that could be allocated; none of one that could not.
boundary::IndexRange built_boxes(const ArrayDescriptor1 &store, const HybridSizes &s) {
    if (!boundary::writable(store) || s.last_box < s.first_box) return {0, -1};
    return {s.first_box, s.last_box};
}

void build_pair(const boundary::LevelView &level, const StorePair &pair, const HybridSizes &s) {
    boundary::allocate(ArrayKind::record_component, pair.a, sizeof(BoxWaves),
                       {{s.first_box, s.last_box}});
    boundary::allocate(ArrayKind::record_component, pair.b, sizeof(BoxWaves),
                       {{s.first_box, s.last_box}});
    for_each_flagged(level, pair, built_boxes(pair.a, s), built_boxes(pair.b, s),
                     [&](BoxWaves &box) { give_parts(box, s.last_direction); });
}

void release_pair(const boundary::LevelView &level, const StorePair &pair, int64_t first,
                  int64_t last) {
    for_each_flagged(
        level, pair, boundary::readable_elements(pair.a, sizeof(BoxWaves), first, last),
        boundary::readable_elements(pair.b, sizeof(BoxWaves), first, last), free_parts);
    boundary::release_component(pair.a);
    boundary::release_component(pair.b);
}

}  // namespace

void build_box_waves(const boundary::LevelView &level, const HybridSizes &sizes,
                     FmmOperators &ops) {
    build_pair(level, waves_1_and_2(ops), sizes);
    build_pair(level, waves_3_and_4(ops), sizes);
}

void release_box_waves(const boundary::LevelView &level, const boundary::IndexRange &boxes,
                       FmmOperators &ops) {
    release_pair(level, waves_1_and_2(ops), boxes.lower, boxes.upper);
    release_pair(level, waves_3_and_4(ops), boxes.lower, boxes.upper);
}

}  // namespace aceops::fmm
