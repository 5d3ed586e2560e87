// The twelve local work tables of one ACE set-up call.
#ifndef ACEOPS_ACE_ACE_WORK_TABLES_H
#define ACEOPS_ACE_ACE_WORK_TABLES_H

#include <complex>

#include "boundary/local_array.h"

namespace aceops::ace {

using boundary::LocalArray;

struct AceWorkTables {
    LocalArray<int32_t, 1> first_position;                  // (0:2P)
    LocalArray<int32_t, 1> last_position;                   // (0:2P)
    LocalArray<int32_t, 3> position_table;                  // (0:2P, 0:2P, 0:2P)
    LocalArray<int32_t, 2> exponent_table;                  // (1:T(2P), 1:3)
    LocalArray<double, 1> factorials;                       // (0:4P)
    LocalArray<std::complex<double>, 1> derivative_buffer;  // (1:T(2P))
    LocalArray<double, 1> x_powers;                         // (0:P)
    LocalArray<double, 1> y_powers;                         // (0:P)
    LocalArray<double, 1> z_powers;                         // (0:P)
    LocalArray<double, 1> monomials;                        // (1:T(P))
    LocalArray<double, 1> up_weights;                       // (1:T(P))
    LocalArray<double, 1> down_weights;                     // (1:T(P))

    AceWorkTables() = default;
    AceWorkTables(const AceWorkTables &) = delete;
    AceWorkTables &operator=(const AceWorkTables &) = delete;
    // Released on every return, each only if allocated, in the order the
    // call sequence fixes (docs/protocol.md). It is not the order of
    // allocation: the powers go before derivative_buffer and factorials
    // last. A host's run time sees this order; keep it.
    ~AceWorkTables() {
        boundary::release_local_arrays(
            first_position, last_position, position_table, exponent_table, x_powers, y_powers,
            z_powers, derivative_buffer, monomials, up_weights, down_weights, factorials);
    }
};

}  // namespace aceops::ace

#endif
