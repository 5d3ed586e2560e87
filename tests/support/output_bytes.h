// What a host can read of an operator record after set-up, as bytes: every
// descriptor word but the base address, and the content of every array the
// library allocated (per-box elements only where they exist). Two set-ups
// that should agree give equal byte strings, whatever the addresses.
#ifndef ACEOPS_TESTS_OUTPUT_BYTES_H
#define ACEOPS_TESTS_OUTPUT_BYTES_H

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "aceops/aceops.h"
#include "descriptor_reader.h"

namespace aceops::test {

using Bytes = std::vector<unsigned char>;

inline void append_bytes(Bytes &out, const void *p, std::size_t n) {
    const auto *c = static_cast<const unsigned char *>(p);
    out.insert(out.end(), c, c + n);
}

// Element i of a rank-1 array through its descriptor, or null when the
// array holds no such element.
template <class T>
const T *element_of(const ArrayDescriptor1 &d, int64_t i) {
    if (d.base == nullptr || (d.flags & ACEOPS_FLAG_ALLOCATED) == 0) return nullptr;
    if (i < d.dim[0].lower || i >= d.dim[0].lower + d.dim[0].extent) return nullptr;
    return &at<const T>(d, i);
}

// An int32 of a host array, read through base, stride and lower bound only.
inline int32_t host_int(const ArrayDescriptor1 &d, int64_t i) {
    int32_t v;
    std::memcpy(&v, address(d, i), sizeof v);
    return v;
}

// Descriptor words but the base, and whether it is null.
template <class D>
void append_words(Bytes &out, const D &d) {
    append_bytes(out, &d.element_length, sizeof d.element_length);
    append_bytes(out, &d.offset, sizeof d.offset);
    append_bytes(out, &d.flags, sizeof d.flags);
    append_bytes(out, &d.rank, sizeof d.rank);
    append_bytes(out, &d.dim, sizeof d.dim);
    out.push_back(d.base != nullptr ? 1 : 0);
}

// The words, then the contiguous content of an array of values.
template <class D>
void append_array(Bytes &out, const D &d) {
    append_words(out, d);
    const bool present = d.base != nullptr && (d.flags & ACEOPS_FLAG_ALLOCATED) != 0;
    if (!present) return;
    append_bytes(out, d.base, byte_size(d));
}

template <class Parts>
void append_parts(Bytes &out, const Parts &e) {
    append_array(out, e.part1);
    append_array(out, e.part2);
    append_array(out, e.part3);
}

// Outer arrays of records: their descriptor words, then each element's.
inline void append_blocks(Bytes &out, const ArrayDescriptor1 &blocks) {
    append_words(out, blocks);
    for (int64_t l = blocks.dim[0].lower; l < blocks.dim[0].lower + blocks.dim[0].extent; ++l)
        if (const auto *b = element_of<OperatorBlock>(blocks, l)) append_array(out, b->op);
}

inline Bytes ace_output_bytes(const AceOperators &ops) {
    Bytes out;
    append_bytes(out, &ops.term_count, sizeof ops.term_count);
    append_blocks(out, ops.translations);
    append_blocks(out, ops.upward_shifts);
    append_blocks(out, ops.downward_shifts);
    const ArrayDescriptor1 *stores[][2] = {{&ops.outgoing_a, &ops.has_outgoing_a},
                                           {&ops.outgoing_b, &ops.has_outgoing_b},
                                           {&ops.incoming_a, &ops.has_incoming_a},
                                           {&ops.incoming_b, &ops.has_incoming_b}};
    for (const auto &s : stores) {
        const ArrayDescriptor1 &store = *s[0], &flags = *s[1];
        append_array(out, flags);
        append_words(out, store);
        for (int64_t b = flags.dim[0].lower; b < flags.dim[0].lower + flags.dim[0].extent; ++b) {
            const int32_t *flag = element_of<int32_t>(flags, b);
            if (flag == nullptr || *flag == 0) continue;
            if (const auto *e = element_of<BoxExpansion>(store, b)) append_parts(out, *e);
        }
    }
    return out;
}

// The per-box parts exist for boxes first..last whose host flag is exactly 1.
inline Bytes fmm_output_bytes(const FmmOperators &ops, const LevelTable &level, int64_t first,
                              int64_t last) {
    Bytes out;
    append_array(out, ops.ace_to_wave);
    append_array(out, ops.wave_to_ace);
    for (const ArrayDescriptor2 *frame :
         {&ops.unit_r, &ops.unit_x, &ops.unit_theta, &ops.unit_y, &ops.unit_phi, &ops.unit_z})
        append_array(out, *frame);
    const ArrayDescriptor1 *waves[] = {&ops.waves_1, &ops.waves_2, &ops.waves_3, &ops.waves_4};
    const ArrayDescriptor1 *flags[] = {&level.wave_flag_1, &level.wave_flag_2, &level.wave_flag_3,
                                       &level.wave_flag_4};
    for (int s = 0; s < 4; ++s) {
        append_words(out, *waves[s]);
        for (int64_t b = first; b <= last; ++b) {
            if (host_int(*flags[s], b) != 1) continue;
            if (const auto *e = element_of<BoxWaves>(*waves[s], b)) append_parts(out, *e);
        }
    }
    return out;
}

}  // namespace aceops::test

#endif
