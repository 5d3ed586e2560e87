/*
 * Precomputes, for one layout, the column weights and the tensor position of every matrix entry,
 * so that each fill is a plain weighted gather with no index arithmetic.
 */
#include "ace/translation_gather.h"

#include "kernels/single_precision.h"

namespace aceops::ace {

TranslationGather::TranslationGather(const LayoutView &layout)
    : terms_(layout.terms > 0 ? layout.terms : 0) {
    const std::size_t n = static_cast<std::size_t>(terms_);
    weight_.resize(n);
    source_.resize(n * n);
    for (int32_t m = 1; m <= terms_; ++m) {
        const auto b = layout.exponents(m);
        // The multinomial |beta|! / beta!, grouped as it always was.
        weight_[m - 1] =
            layout.factorial(b[0] + b[1] + b[2]) /
            ((layout.factorial(b[0]) * layout.factorial(b[1])) * layout.factorial(b[2]));
        int32_t *column = &source_[n * static_cast<std::size_t>(m - 1)];
        for (int32_t i = 1; i <= terms_; ++i) {
            const auto a = layout.exponents(i);
            // For a = (1,0,0) and b = (1,1,0) the entry reads the tensor at (2,1,0), and its
            // column weight is 2!/(1! 1! 0!) = 2. Sums reach order 2P, so the layout's positions
            // must too.
            column[i - 1] = layout.position(a[0] + b[0], a[1] + b[1], a[2] + b[2]) - 1;
        }
    }
}

bool TranslationGather::fill(const std::complex<double> *tensor,
                             std::complex<float> *matrix) const {
    return kernels::gather_columns_to_single(tensor, source_.data(), weight_.data(), matrix, terms_,
                                             terms_);
}

}  // namespace aceops::ace
