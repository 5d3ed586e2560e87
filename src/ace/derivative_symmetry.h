// G(R) depends on |R| alone, so the derivative tensors of the translation
// vectors of one level are related by the 48 signed permutations of the
// axes: with R' = S R for such an S, D^g G(R) = (signs)^g D^(permuted g)
// G(R'). One tensor per class of grid offsets serves every offset of it.
// Sign changes are exact; a tensor taken from a permuted one differs from a
// fresh evaluation at its own vector by rounding only, since the kernel's
// sums over the axes then run in another order.
#ifndef ACEOPS_ACE_DERIVATIVE_SYMMETRY_H
#define ACEOPS_ACE_DERIVATIVE_SYMMETRY_H

#include <array>
#include <complex>
#include <cstdint>
#include <vector>

#include "ace/layout_view.h"

namespace aceops::ace {

using GridOffset = std::array<int64_t, 3>;

// A grid offset d as the signed permutation of its class representative c:
// c[k] = |d[axis[k]]| with |c[0]| >= |c[1]| >= |c[2]| (ties keep the axis
// order), and bit j of `reflected` set when d[j] < 0.
struct OffsetClass {
    GridOffset representative;
    std::array<int8_t, 3> axis;
    uint8_t reflected;
    uint8_t permutation;  // index of `axis` among the six orders
    bool identity() const { return permutation == 0 && reflected == 0; }
};

OffsetClass classify(const GridOffset &d);

// Turns the tensor of a representative into the tensor of a member.
class TensorSymmetry {
public:
    // For the tensors of orders 0..2P of one set-up (t.rows positions).
    explicit TensorSymmetry(const LayoutView &layout);

    // member[p] = +-representative[p'] for every position p of the tensor.
    void member_tensor(const OffsetClass &c, const std::complex<double> *representative,
                       std::complex<double> *member) const;

private:
    int32_t positions_;
    std::array<std::vector<int32_t>, 6> source_;  // by permutation, 0-based
    // By reflection: the sign bit of a double where the entry changes sign.
    std::array<std::vector<uint64_t>, 8> sign_;
};

}  // namespace aceops::ace

#endif
