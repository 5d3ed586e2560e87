#include "ace/translation_gather.h"

#include "kernels/single_precision.h"

namespace aceops::ace {

TranslationGather::TranslationGather(const LayoutView &t) : terms_(t.terms > 0 ? t.terms : 0) {
    const std::size_t n = static_cast<std::size_t>(terms_);
    weight_.resize(n);
    source_.resize(n * n);
    for (int32_t m = 1; m <= terms_; ++m) {
        const auto b = t.exponents(m);
        // The multinomial |beta|! / beta!, grouped as it always was.
        weight_[m - 1] = t.factorial(b[0] + b[1] + b[2]) /
                         ((t.factorial(b[0]) * t.factorial(b[1])) * t.factorial(b[2]));
        int32_t *column = &source_[n * static_cast<std::size_t>(m - 1)];
        for (int32_t i = 1; i <= terms_; ++i) {
            const auto a = t.exponents(i);
            column[i - 1] = t.position(a[0] + b[0], a[1] + b[1], a[2] + b[2]) - 1;
        }
    }
}

bool TranslationGather::fill(const std::complex<double> *tensor,
                             std::complex<float> *matrix) const {
    return kernels::gather_columns_to_single(tensor, source_.data(), weight_.data(), matrix, terms_,
                                             terms_);
}

}  // namespace aceops::ace
