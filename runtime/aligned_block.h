// Blocks aligned for any element type, shared by the stand-in run time and
// the tests' recording run time. Windows has no aligned_alloc, and its
// aligned blocks must go back through _aligned_free.
#ifndef ACEOPS_RUNTIME_ALIGNED_BLOCK_H
#define ACEOPS_RUNTIME_ALIGNED_BLOCK_H

#include <cstdint>
#include <cstdlib>
#if defined(_WIN32)
#include <malloc.h>
#endif

namespace aceops::runtime {

constexpr std::size_t block_alignment = 64;

// At least `size` bytes (a unique block for 0); null when it cannot be served.
inline void *aligned_block(uint64_t size) {
    if (size > static_cast<uint64_t>(PTRDIFF_MAX) - block_alignment) return nullptr;
    const uint64_t rounded = size == 0
                                 ? block_alignment
                                 : (size + block_alignment - 1) / block_alignment * block_alignment;
#if defined(_WIN32)
    return _aligned_malloc(rounded, block_alignment);
#else
    return std::aligned_alloc(block_alignment, rounded);
#endif
}

inline void free_block(void *block) {
#if defined(_WIN32)
    _aligned_free(block);
#else
    std::free(block);
#endif
}

}  // namespace aceops::runtime

#endif
