// Stand-in for the host's Fortran run time; see aceops_hostrt.h.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <unordered_map>

#include "aceops_hostrt.h"
#include "aligned_block.h"
#include "checked_product.h"

namespace {

using aceops::runtime::aligned_block;
using aceops::runtime::free_block;

// Bit 4 of an allocation's flags. for_check_mult_overflow64 reports overflow in bit 0, so its
// status 1 counts here only once shifted left by four.
constexpr uint32_t overflow_flag = 0x10;
constexpr int fatal_status = 70;

// The mutex guards the map and the statistics, which change together under one lock, so
// live_blocks matches the number of entries in live. Sizes are those requested: 100 bytes count as
// 100, though the block takes 128.
struct Registry {
    std::mutex mutex;
    std::unordered_map<void *, uint64_t> live;  // block -> requested bytes
    AceopsHostrtStatistics statistics{};
};

Registry &registry() {
    static Registry *instance = new Registry;  // outlives every static destructor
    return *instance;
}

// _Exit runs no destructors or exit handlers and need not flush streams, hence the explicit flush.
[[noreturn]] void fatal(const char *operation, const char *what, uint64_t size) {
    std::fprintf(stderr, "aceops_hostrt: %s: %s (%llu bytes requested)\n", operation, what,
                 static_cast<unsigned long long>(size));
    std::fflush(stderr);
    std::_Exit(fatal_status);
}

int allocate(const char *operation, uint64_t size, void **base, uint32_t flags) {
    // Tested before the size is used: an overflowed product is stored as 0, and a size of 0 would
    // be served with a real block.
    if (flags & overflow_flag) fatal(operation, "array size overflows 64 bits", size);
    void *block = aligned_block(size);
    if (block == nullptr) fatal(operation, "out of memory", size);
    Registry &r = registry();
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        r.live.emplace(block, size);
        r.statistics.allocations += 1;
        r.statistics.live_blocks += 1;
        r.statistics.live_bytes += size;
        if (r.statistics.live_bytes > r.statistics.peak_bytes)
            r.statistics.peak_bytes = r.statistics.live_bytes;
    }
    *base = block;
    return 0;
}

}  // namespace

extern "C" {

int for_check_mult_overflow64(uint64_t *result, int32_t count, ...) {
    va_list factors;
    va_start(factors, count);
    const int status = aceops::runtime::checked_product(result, count, factors, [](int64_t) {});
    va_end(factors);
    return status;
}

int for_alloc_allocatable(uint64_t size, void **base, uint32_t flags) {
    return allocate("for_alloc_allocatable", size, base, flags);
}

int for_allocate(uint64_t size, void **base, uint32_t flags) {
    return allocate("for_allocate", size, base, flags);
}

// A null base, an unknown address or a repeated release is counted as refused and returns 1, with
// nothing freed.
int for_dealloc_allocatable(void *base, uint32_t /*flags*/) {
    Registry &r = registry();
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        const auto found = base == nullptr ? r.live.end() : r.live.find(base);
        if (found == r.live.end()) {
            r.statistics.refused_releases += 1;
            return 1;
        }
        r.statistics.releases += 1;
        r.statistics.live_blocks -= 1;
        r.statistics.live_bytes -= found->second;
        r.live.erase(found);
    }
    // Freed only after its entry is gone: in the reverse order another thread could be handed the
    // same address, and its emplace would meet the old entry and insert nothing.
    free_block(base);
    return 0;
}

// Compares as Fortran does, the shorter string padded with blanks, so "AB" equals "AB  ". relation
// is a mask tested against the one outcome found. A negative length counts as empty.
int for_cpstr(const char *first, int32_t first_length, const char *second, int32_t second_length,
              int32_t relation) {
    const int32_t a = first_length < 0 ? 0 : first_length;
    const int32_t b = second_length < 0 ? 0 : second_length;
    const int32_t longest = a > b ? a : b;
    int outcome = ACEOPS_RELATION_EQUAL;
    for (int32_t i = 0; i < longest; ++i) {
        // Unsigned, so bytes from 0x80 up sort after ASCII whether or not plain char is signed.
        const unsigned char x = i < a ? static_cast<unsigned char>(first[i]) : ' ';
        const unsigned char y = i < b ? static_cast<unsigned char>(second[i]) : ' ';
        if (x != y) {
            outcome = x < y ? ACEOPS_RELATION_LESS : ACEOPS_RELATION_GREATER;
            break;
        }
    }
    return (relation & outcome) != 0 ? 1 : 0;
}

void aceops_hostrt_statistics(AceopsHostrtStatistics *statistics) {
    Registry &r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    *statistics = r.statistics;
}

uint64_t aceops_hostrt_live_blocks(void) {
    Registry &r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.statistics.live_blocks;
}

}  // extern "C"
