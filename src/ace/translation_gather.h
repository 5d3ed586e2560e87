// The T(P) x T(P) matrix of one translation, op(i, m) = D(alpha + beta) w(beta),
// written once in memory order straight from the derivative tensor through
// a table of the tensor position of every entry.
#ifndef ACEOPS_ACE_TRANSLATION_GATHER_H
#define ACEOPS_ACE_TRANSLATION_GATHER_H

#include <complex>
#include <cstdint>
#include <vector>

#include "ace/layout_view.h"

namespace aceops::ace {

class TranslationGather {
public:
    // For the translations of one set-up; the table takes T(P)^2 int32, half
    // the bytes of one translation's matrix.
    explicit TranslationGather(const LayoutView &layout);

    // Fills the matrix (first index fastest) from the tensor of orders
    // 0..2P; true when a stored value is not finite.
    bool fill(const std::complex<double> *tensor, std::complex<float> *matrix) const;

private:
    int32_t terms_;
    std::vector<double> weight_;   // w(beta) by column
    std::vector<int32_t> source_;  // 0-based tensor position of (i, m), i fastest
};

}  // namespace aceops::ace

#endif
