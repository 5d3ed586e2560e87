#include "fmm/box_waves.h"

#include <complex>
#include <initializer_list>

#include "boundary/allocation.h"
#include "boundary/host_view.h"

namespace aceops::fmm {

using boundary::ArrayKind;
using boundary::HostVector;

namespace {

// One pass handles two stores, box by box: store `a` then store `b`.
struct StorePair {
    ArrayDescriptor1 &a, &b;
    const ArrayDescriptor1 &flag_a, &flag_b;
};

StorePair first_pair(const LevelTable &level, FmmOperators &ops) {
    return {ops.waves_1, ops.waves_2, level.wave_flag_1, level.wave_flag_2};
}
StorePair second_pair(const LevelTable &level, FmmOperators &ops) {
    return {ops.waves_3, ops.waves_4, level.wave_flag_3, level.wave_flag_4};
}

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

// A flag counts only when it is exactly 1.
bool flagged(const HostVector<int32_t> &flags, int64_t box) { return flags(box) == 1; }

// Box by box, the flagged element of store a, then that of store b, each
// only where its outer array holds elements that may be touched.
template <class Visit>
void for_each_flagged(const StorePair &pair, const boundary::IndexRange &in_a,
                      const boundary::IndexRange &in_b, Visit visit) {
    const HostVector<int32_t> flags_a(pair.flag_a), flags_b(pair.flag_b);
    const boundary::IndexRange either = boundary::hull(in_a, in_b);
    for (int64_t box = either.lower; box <= either.upper; ++box) {
        if (in_a.contains(box) && flagged(flags_a, box))
            visit(boundary::element<BoxWaves>(pair.a, box));
        if (in_b.contains(box) && flagged(flags_b, box))
            visit(boundary::element<BoxWaves>(pair.b, box));
    }
}

// Every box of a store that could be allocated; none of one that could not.
boundary::IndexRange built_boxes(const ArrayDescriptor1 &store, const HybridSizes &s) {
    if (!boundary::writable(store) || s.last_box < s.first_box) return {0, -1};
    return {s.first_box, s.last_box};
}

void build_pair(const StorePair &pair, const HybridSizes &s) {
    boundary::allocate(ArrayKind::record_component, pair.a, sizeof(BoxWaves),
                       {{s.first_box, s.last_box}});
    boundary::allocate(ArrayKind::record_component, pair.b, sizeof(BoxWaves),
                       {{s.first_box, s.last_box}});
    for_each_flagged(pair, built_boxes(pair.a, s), built_boxes(pair.b, s),
                     [&](BoxWaves &box) { give_parts(box, s.last_direction); });
}

void release_pair(const StorePair &pair, int32_t first, int32_t last) {
    for_each_flagged(pair, boundary::readable_elements(pair.a, sizeof(BoxWaves), first, last),
                     boundary::readable_elements(pair.b, sizeof(BoxWaves), first, last),
                     free_parts);
    boundary::release_component(pair.a);
    boundary::release_component(pair.b);
}

}  // namespace

void build_box_waves(const LevelTable &level, const HybridSizes &sizes, FmmOperators &ops) {
    build_pair(first_pair(level, ops), sizes);
    build_pair(second_pair(level, ops), sizes);
}

void release_box_waves(const LevelTable &level, int32_t first_box, int32_t last_box,
                       FmmOperators &ops) {
    release_pair(first_pair(level, ops), first_box, last_box);
    release_pair(second_pair(level, ops), first_box, last_box);
}

}  // namespace aceops::fmm
