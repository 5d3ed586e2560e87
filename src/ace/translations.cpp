#include "ace/translations.h"

#include <limits>

#include "boundary/allocation.h"
#include "boundary/host_view.h"
#include "boundary/method.h"
#include "kernels/geometry.h"
#include "kernels/green_derivatives.h"

namespace aceops::ace {

using boundary::ArrayKind;
using boundary::HostMatrix;
using boundary::HostVector;
using complexf = std::complex<float>;

int64_t offset_count(int32_t near_width) {
    // Beyond this width the cube no longer fits in 64 bits; no block that
    // large can be allocated anyway.
    constexpr int64_t widest = int64_t{1} << 18;
    if (near_width > widest) return std::numeric_limits<int64_t>::max();
    const int64_t s = 4 * int64_t{near_width} + 3, a = 2 * int64_t{near_width} + 1;
    return s * s * s - a * a * a;
}

void fill_translation(const Tables &t, const std::complex<double> *derivatives, complexf *matrix) {
    const std::size_t n = static_cast<std::size_t>(t.terms);
    for (int32_t m = 1; m <= t.terms; ++m) {
        const auto beta = t.exponents(m);
        const double weight =
            t.factorial(beta[0] + beta[1] + beta[2]) /
            ((t.factorial(beta[0]) * t.factorial(beta[1])) * t.factorial(beta[2]));
        complexf *column = matrix + n * static_cast<std::size_t>(m - 1);
        for (int32_t i = 1; i <= t.terms; ++i) {
            const auto alpha = t.exponents(i);
            const int32_t p =
                t.position(alpha[0] + beta[0], alpha[1] + beta[1], alpha[2] + beta[2]);
            const std::complex<double> d = derivatives[p - 1];
            column[i - 1] = complexf(to_single(d.real() * weight), to_single(d.imag() * weight));
        }
    }
}

void fill_undefined_translation(const Tables &t, complexf *matrix) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::size_t count = static_cast<std::size_t>(t.terms) * static_cast<std::size_t>(t.terms);
    for (std::size_t i = 0; i < count; ++i) matrix[i] = complexf(nan, nan);
}

bool is_pair_list_level(const BoxRanges &tree, int32_t first_level, const char *method,
                        int32_t level) {
    const bool trelk = boundary::method_is_trelk(method);
    return int64_t{level} == int64_t{tree.root_level} + 2 || (trelk && level == first_level);
}

namespace {

struct PairRange {
    int64_t first, last;
};

PairRange pair_range(const BoxRanges &tree, int32_t level) {
    return {HostVector<int32_t>(tree.first_pair)(level),
            HostVector<int32_t>(tree.last_pair)(level)};
}

OperatorBlock &level_block(AceOperators &ops, int64_t level) {
    return boundary::element<OperatorBlock>(ops.translations, level);
}

// One translation: the derivative tensor at r, then its matrix.
void fill_one(const Tables &t, double k, const double (&r)[3], std::complex<double> *buffer,
              complexf *matrix) {
    if (r[0] == 0.0 && r[1] == 0.0 && r[2] == 0.0) {
        fill_undefined_translation(t, matrix);
        return;
    }
    kernels::green_derivative_tensor(k, r, 2 * t.order, t.factorials, buffer);
    fill_translation(t, buffer, matrix);
}

complexf *slice(const OperatorBlock &block, int64_t third) {
    return &boundary::element<complexf>(block.op, 1, 1, third);
}

}  // namespace

void allocate_translations(const BoxRanges &tree, AceOperators &ops, int32_t terms,
                           int32_t near_width, const char *method) {
    const int32_t first = ops.first_level, last = ops.last_level;
    boundary::allocate(ArrayKind::record_component, ops.translations, sizeof(OperatorBlock),
                       {{first, last}});
    if (!writable(ops.translations)) return;
    for (int64_t l = last; l >= first; --l) {
        const int32_t level = static_cast<int32_t>(l);
        boundary::IndexRange third{1, offset_count(near_width)};
        if (is_pair_list_level(tree, first, method, level)) {
            const PairRange pairs = pair_range(tree, level);
            third = {pairs.first, pairs.last};
        }
        ArrayDescriptor3 &op = level_block(ops, l).op;
        boundary::allocate(ArrayKind::record_component, op, sizeof(complexf),
                           {{1, terms}, {1, terms}, third});
        if (writable(op)) boundary::zero_fill(op);
    }
}

void fill_translations(const Tables &t, double k, const TreeGeometry &geometry,
                       const BoxRanges &tree, AceOperators &ops,
                       std::complex<double> *derivative_buffer, const char *method) {
    const int32_t first = ops.first_level, last = ops.last_level;
    if (!writable(ops.translations)) return;
    const HostVector<int32_t> rows(tree.coordinate_row);
    const HostMatrix<int32_t> pair_boxes(tree.pair_boxes);
    const HostMatrix<int32_t> grid(geometry.box_coordinates);
    for (int64_t l = last; l >= first; --l) {
        const int32_t level = static_cast<int32_t>(l);
        const bool pair_list = is_pair_list_level(tree, first, method, level);
        const OperatorBlock &block = level_block(ops, l);
        if (t.terms <= 0 || !writable(block.op)) continue;
        const double edge = kernels::level_edge(geometry.box_edge, geometry.finest_level, level);
        double r[3];  // the translation vector handed to the kernel
        if (pair_list) {
            const PairRange pairs = pair_range(tree, level);
            for (int64_t j = pairs.first; j <= pairs.last; ++j) {
                const int32_t row1 = rows(pair_boxes(j, 1)), row2 = rows(pair_boxes(j, 2));
                for (int axis = 0; axis < 3; ++axis)
                    r[axis] =
                        static_cast<double>(int64_t{grid(row1, axis + 1)} - grid(row2, axis + 1)) *
                        edge;
                fill_one(t, k, r, derivative_buffer, slice(block, j));
            }
        } else {
            for_each_offset(geometry.near_width, [&](int64_t v, int64_t x, int64_t y, int64_t z) {
                r[0] = static_cast<double>(x) * edge;
                r[1] = static_cast<double>(y) * edge;
                r[2] = static_cast<double>(z) * edge;
                fill_one(t, k, r, derivative_buffer, slice(block, v));
            });
        }
    }
}

}  // namespace aceops::ace
