#include "boundary/allocation.h"

#include "boundary/host_runtime.h"

namespace aceops::boundary {

namespace {
constexpr uint32_t bit(int n) { return uint32_t{1} << n; }
bool has(uint64_t word, uint64_t mask) { return (word & mask) != 0; }
// Bits 36..39 (and 40) of the flags word travel as bits 21..24 (and 25).
uint32_t high_bits(uint64_t word) {
    return static_cast<uint32_t>((word & (flag::bits_36_to_39 | flag::bit40)) >> 15);
}
}  // namespace

uint32_t allocation_flags(ArrayKind kind, uint64_t flags_word, bool overflow) {
    uint32_t flags = bit(18);
    if (overflow) flags |= bit(4);
    if (kind == ArrayKind::local_array) {
        if (has(flags_word, flag::allocated)) flags |= bit(1);
        flags |= high_bits(flags_word);
    }
    return flags;
}

uint32_t release_flags(uint64_t flags_word) {
    uint32_t flags = bit(18) | high_bits(flags_word);
    if (has(flags_word, flag::allocated)) flags |= bit(1);
    if (has(flags_word, flag::bit1)) flags |= bit(2);
    if (has(flags_word, flag::bit11)) flags |= bit(8);
    return flags;
}

namespace detail {

bool checked_size(int rank, const int64_t *extents, int64_t element_length, uint64_t *size) {
    int status = 0;
    switch (rank) {
        case 1:
            status = for_check_mult_overflow64(size, 2, extents[0], element_length);
            break;
        case 2:
            status = for_check_mult_overflow64(size, 3, extents[0], extents[1], element_length);
            break;
        default:
            status = for_check_mult_overflow64(size, 4, extents[0], extents[1], extents[2],
                                               element_length);
            break;
    }
    return (status & 1) != 0;
}

void run_time_allocate(ArrayKind kind, uint64_t size, void **base, uint32_t flags) {
    if (kind == ArrayKind::record_component)
        for_allocate(size, base, flags);
    else
        for_alloc_allocatable(size, base, flags);
}

int run_time_release(void *base, uint32_t flags) { return for_dealloc_allocatable(base, flags); }

}  // namespace detail
}  // namespace aceops::boundary
