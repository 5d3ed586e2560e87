// The operator arrays of AceOperators as the library allocates them:
// translations, upward_shifts and downward_shifts each hold one
// OperatorBlock per level, and the block of a level, op(i, m, third), its
// T(P) x T(P) matrices side by side along the third index.
#ifndef ACEOPS_ACE_OPERATOR_BLOCKS_H
#define ACEOPS_ACE_OPERATOR_BLOCKS_H

#include <complex>

#include "aceops/aceops.h"
#include "boundary/record_component.h"

namespace aceops::ace {

using LevelBlocks = boundary::RecordComponent<OperatorBlock, 1>;
using BlockMatrices = boundary::RecordComponent<std::complex<float>, 3>;

}  // namespace aceops::ace

#endif
