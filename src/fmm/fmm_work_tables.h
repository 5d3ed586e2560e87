// The seven local work tables of one hybrid set-up call. The call sequence
// allocates and releases all seven; the octant tables are filled across
// runs of directions, in memory of the fill's own, so only the order blocks
// are read.
#ifndef ACEOPS_FMM_FMM_WORK_TABLES_H
#define ACEOPS_FMM_FMM_WORK_TABLES_H

#include <complex>

#include "boundary/local_array.h"
#include "fmm/sizes.h"

namespace aceops::fmm {

using boundary::LocalArray;

struct FmmWorkTables {
    LocalArray<int32_t, 1> first_position;         // (0:computed_order)
    LocalArray<int32_t, 1> last_position;          // (0:computed_order)
    LocalArray<double, 1> x_powers;                // (0:computed_order)
    LocalArray<double, 1> y_powers;                // (0:computed_order)
    LocalArray<double, 1> z_powers;                // (0:computed_order)
    LocalArray<std::complex<double>, 1> outgoing;  // (1:computed_terms), e^{+jks}
    LocalArray<std::complex<double>, 1> incoming;  // (1:computed_terms), e^{-jks}

    FmmWorkTables() = default;
    FmmWorkTables(const FmmWorkTables &) = delete;
    FmmWorkTables &operator=(const FmmWorkTables &) = delete;
    // Released on every return, each only if allocated, in the order of
    // allocation, as the call sequence fixes it (docs/protocol.md).
    ~FmmWorkTables() {
        boundary::release_local_arrays(first_position, last_position, x_powers, y_powers, z_powers,
                                       outgoing, incoming);
    }

    // All seven, in that order, for the orders the call evaluates.
    void allocate(const HybridSizes &sizes) {
        const int32_t order = sizes.computed_order;
        for (auto *table : {&first_position, &last_position}) table->allocate({{0, order}});
        for (auto *powers : {&x_powers, &y_powers, &z_powers}) powers->allocate({{0, order}});
        for (auto *terms : {&outgoing, &incoming}) terms->allocate({{1, sizes.computed_terms}});
    }
};

}  // namespace aceops::fmm

#endif
