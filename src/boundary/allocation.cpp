/*
 * Composes the run time's 32-bit flags argument from a descriptor's flags word and forwards size
 * checks, allocations and releases to the host's run time. An allocation sizes the array first,
 * then passes the overflow on as a flag instead of giving up. Both flag functions read the word as
 * it stands: allocate has already set the new bits, while a release clears its bits after the run
 * time agreed.
 */
#include "boundary/allocation.h"

#include "aceops/fortran_runtime.h"

namespace aceops::boundary {

namespace {
bool has_bit(uint64_t word, uint64_t mask) { return (word & mask) != 0; }
uint32_t carried(uint64_t word) {
    // Moves bits 36..40 down by 15: bit 36 (0x1000000000) becomes bit 21 (0x200000).
    return static_cast<uint32_t>((word & (flag::carried | flag::carried_high)) >>
                                 argument::carried_shift);
}
}  // namespace

// A record component's allocation passes on only the overflow; a local
// array's also its allocated bit and the bits it carries.
uint32_t allocation_flags(ArrayKind kind, uint64_t flags_word, bool overflow) {
    uint32_t flags = argument::always;
    if (overflow) flags |= argument::overflow;
    if (kind == ArrayKind::local_array) {
        if (has_bit(flags_word, flag::allocated)) flags |= argument::allocated;
        flags |= carried(flags_word);
    }
    return flags;
}

// A release tells the run time the array's state as the word records it.
uint32_t release_flags(uint64_t flags_word) {
    uint32_t flags = argument::always | carried(flags_word);
    if (has_bit(flags_word, flag::allocated)) flags |= argument::allocated;
    if (has_bit(flags_word, flag::run_time_own)) flags |= argument::run_time_own;
    if (has_bit(flags_word, flag::run_time_cleared)) flags |= argument::run_time_cleared;
    return flags;
}

namespace detail {

bool checked_size(int rank, const int64_t *extents, int64_t element_length, uint64_t *size) {
    int status = 0;
    // The second argument counts the factors that follow, the extents plus the element length, so
    // rank 2 passes 3. The default branch reads three extents.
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
    // Bit 0 of the status carries the overflow; the other bits are ignored.
    return (status & 1) != 0;
}

int run_time_allocate(ArrayKind kind, uint64_t size, void **base, uint32_t flags) {
    return kind == ArrayKind::record_component ? for_allocate(size, base, flags)
                                               : for_alloc_allocatable(size, base, flags);
}

int run_time_release(void *base, uint32_t flags) { return for_dealloc_allocatable(base, flags); }

}  // namespace detail
}  // namespace aceops::boundary
