/*
 * The five operations of the host's Fortran run time that libaceops imports.
 * The library never defines them: the host's run time (or our stand-in,
 * libaceops_hostrt) does. A host needs this header only to provide them
 * itself, or to call the stand-in directly. Which calls each entry point
 * makes, in which order and with which flags: docs/protocol.md.
 */
#ifndef ACEOPS_FORTRAN_RUNTIME_H
#define ACEOPS_FORTRAN_RUNTIME_H

#include <stdint.h>

// On Windows the library declares them without dllimport: its calls go
// through the import library's stubs, so the same objects link against
// libifcoremd.dll and, in the unit tests, against a recording run time.
#if defined(_WIN32) && defined(ACEOPS_BUILDING_HOSTRT)
#define ACEOPS_RT_API __declspec(dllexport)
#elif defined(_WIN32)
#define ACEOPS_RT_API
#else
#define ACEOPS_RT_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Stores the product of `count` int64 factors (extents, then the element
// length) in *result; bit 0 of the value returned is set on overflow.
ACEOPS_RT_API int for_check_mult_overflow64(uint64_t *result, int32_t count, ...);

// Allocate `size` bytes and store the address in *base: a local work array
// (for_alloc_allocatable) or a record component (for_allocate).
ACEOPS_RT_API int for_alloc_allocatable(uint64_t size, void **base, uint32_t flags);
ACEOPS_RT_API int for_allocate(uint64_t size, void **base, uint32_t flags);

// Free what base points to: 0 on success, nonzero when nothing was freed.
ACEOPS_RT_API int for_dealloc_allocatable(void *base, uint32_t flags);

// Blank-padded comparison of two texts; nonzero when `relation` holds
// (2 = equality).
ACEOPS_RT_API int for_cpstr(const char *first, int32_t first_length, const char *second,
                            int32_t second_length, int32_t relation);

#ifdef __cplusplus
}
#endif

#endif
