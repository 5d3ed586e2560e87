// The size computation of for_check_mult_overflow64, shared by the stand-in
// run time and the tests' recording run time so that both answer alike: the
// product of the int64 factors (extents, then the element length), or 0
// with the overflow bit when it does not fit 64 bits or a factor is negative
// (no array has a negative extent).
#ifndef ACEOPS_RUNTIME_CHECKED_PRODUCT_H
#define ACEOPS_RUNTIME_CHECKED_PRODUCT_H

#include <cstdarg>
#include <cstdint>

namespace aceops::runtime {

// Reads `count` factors from `factors`, handing each to `seen`; stores the
// product (0 on overflow) in *result and returns the run time's status word:
// bit 0 set on overflow.
template <class Seen>
int checked_product(uint64_t *result, int32_t count, va_list factors, Seen seen) {
    uint64_t product = 1;
    bool overflow = false;
    for (int32_t i = 0; i < count; ++i) {
        const int64_t factor = va_arg(factors, int64_t);
        seen(factor);
        if (factor < 0 || __builtin_mul_overflow(product, static_cast<uint64_t>(factor), &product))
            overflow = true;
    }
    *result = overflow ? 0 : product;
    return overflow ? 1 : 0;
}

}  // namespace aceops::runtime

#endif
