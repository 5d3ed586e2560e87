/*
 * libaceops_hostrt: a stand-in for the five operations of the host's Fortran
 * run time that libaceops imports, for hosts that bring no Fortran run time of
 * their own (C, C++, gfortran, Python). A host whose run time defines these
 * functions is served by its own: ordinary symbol lookup finds it first.
 *
 * Behaviour:
 *   - allocation: blocks are aligned to 64 bytes; a size of 0 gives a valid,
 *     unique block; the overflow bit (0x10 in the allocation flags) or a size
 *     that cannot be served ends the program with a message on standard
 *     error and exit status 70, as a Fortran ALLOCATE without STAT= does;
 *   - release: 0 when the block was handed out here and is now free;
 *     1, freeing nothing, for a null or unknown address;
 *   - for_cpstr relation codes are a bit set of the outcomes that satisfy
 *     the relation: 1 less, 2 equal, 4 greater. So 1 = "<", 2 = "==",
 *     3 = "<=", 4 = ">", 5 = "/=", 6 = ">="; 0 never holds, 7 always does.
 *     Texts are compared byte by byte (unsigned), the shorter padded with
 *     blanks.
 */
#ifndef ACEOPS_HOSTRT_H
#define ACEOPS_HOSTRT_H

#include <aceops/fortran_runtime.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    ACEOPS_RELATION_LESS = 1,
    ACEOPS_RELATION_EQUAL = 2,
    ACEOPS_RELATION_LESS_EQUAL = 3,
    ACEOPS_RELATION_GREATER = 4,
    ACEOPS_RELATION_NOT_EQUAL = 5,
    ACEOPS_RELATION_GREATER_EQUAL = 6
};

typedef struct AceopsHostrtStatistics {
    uint64_t allocations;      /* blocks handed out since load */
    uint64_t releases;         /* blocks freed */
    uint64_t refused_releases; /* release calls that freed nothing */
    uint64_t live_blocks;      /* handed out and not yet freed */
    uint64_t live_bytes;       /* requested bytes of the live blocks */
    uint64_t peak_bytes;       /* largest live_bytes seen */
} AceopsHostrtStatistics;

ACEOPS_RT_API void aceops_hostrt_statistics(AceopsHostrtStatistics *statistics);
ACEOPS_RT_API uint64_t aceops_hostrt_live_blocks(void);

#ifdef __cplusplus
}
#endif

#endif
