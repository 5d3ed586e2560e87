/*
 * Derives the derivative tensor of a grid offset from that of its class representative, without
 * evaluating the kernel again. classify reduces an offset to sorted magnitudes, a permutation
 * index and a reflection mask. The TensorSymmetry constructor tabulates source positions by index
 * and sign flips by mask, and member_tensor applies them. Both sides number permutations by
 * axis_orders, so its order must stay common to them.
 */
#include "ace/derivative_symmetry.h"

#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace aceops::ace {

namespace {

// The six orders of the axes; the identity first.
constexpr std::array<std::array<int8_t, 3>, 6> axis_orders = {{
    {0, 1, 2},
    {0, 2, 1},
    {1, 0, 2},
    {1, 2, 0},
    {2, 0, 1},
    {2, 1, 0},
}};

}  // namespace

// For d = (-1, 3, -2) the axes sort to {1, 2, 0}, giving representative (3, 2, 1), permutation 3
// and reflected 1 | 4 = 5.
OffsetClass classify(const GridOffset &d) {
    const GridOffset magnitude = {std::llabs(d[0]), std::llabs(d[1]), std::llabs(d[2])};
    OffsetClass c{};
    // A stable sort of three axes by falling magnitude.
    std::array<int8_t, 3> axis = {0, 1, 2};
    for (int pass = 0; pass < 2; ++pass)
        for (int k = 0; k < 2; ++k)
            if (magnitude[axis[k]] < magnitude[axis[k + 1]]) std::swap(axis[k], axis[k + 1]);
    c.axis = axis;
    for (int k = 0; k < 3; ++k) c.representative[k] = magnitude[axis[k]];
    for (uint8_t i = 0; i < axis_orders.size(); ++i)
        if (axis_orders[i] == axis) c.permutation = i;
    c.reflected =
        static_cast<uint8_t>((d[0] < 0 ? 1 : 0) | (d[1] < 0 ? 2 : 0) | (d[2] < 0 ? 4 : 0));
    return c;
}

TensorSymmetry::TensorSymmetry(const LayoutView &layout) : positions_(layout.rows) {
    const std::size_t n = static_cast<std::size_t>(positions_);
    for (auto &source : source_) source.resize(n);
    for (auto &sign : sign_) sign.resize(n);
    for (int32_t p = 1; p <= positions_; ++p) {
        const auto g = layout.exponents(p);
        // Exponents (1, 2, 3) give odd = 5: mask 4 meets one odd exponent and flips the sign, mask
        // 5 meets two and leaves it.
        const unsigned odd = (g[0] & 1) | ((g[1] & 1) << 1) | ((g[2] & 1) << 2);
        for (unsigned reflected = 0; reflected < sign_.size(); ++reflected)
            // (-1)^(number of odd exponents along reflected axes)
            sign_[reflected][p - 1] = uint64_t{(__builtin_popcount(odd & reflected) & 1) != 0}
                                      << 63;
        for (std::size_t i = 0; i < axis_orders.size(); ++i) {
            const auto &a = axis_orders[i];
            // Component k of the representative comes from axis a[k], so its exponent is g[a[k]].
            // With a = {1, 2, 0}, the member's entry (1, 0, 0) reads (0, 0, 1).
            source_[i][p - 1] = layout.position(g[a[0]], g[a[1]], g[a[2]]) - 1;
        }
    }
}

// The two arrays must not overlap: entries are read in permuted order, so writing in place could
// destroy some still to be read.
void TensorSymmetry::member_tensor(const OffsetClass &c, const std::complex<double> *representative,
                                   std::complex<double> *member) const {
    const int32_t *source = source_[c.permutation].data();
    const uint64_t *sign = sign_[c.reflected].data();
    // Both parts' sign bits flipped where the entry changes sign, as
    // negation does: the same bits, without a branch per position.
    for (int32_t p = 0; p < positions_; ++p) {
#if defined(__SSE2__)
        const __m128i flip = _mm_set1_epi64x(static_cast<long long>(sign[p]));
        const __m128i v =
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(representative + source[p]));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(member + p), _mm_xor_si128(v, flip));
#else
        uint64_t parts[2];
        std::memcpy(parts, representative + source[p], sizeof parts);
        parts[0] ^= sign[p];
        parts[1] ^= sign[p];
        std::memcpy(member + p, parts, sizeof parts);
#endif
    }
}

}  // namespace aceops::ace
