#include "fmm/setup.h"

#include "boundary/local_array.h"
#include "kernels/layout.h"

namespace aceops::fmm {

using boundary::LocalArray;

void set_up(const double &k, const TreeGeometry &geometry, const BoxRanges &tree,
            const LevelTable &level, const FmmSettings &settings, FmmOperators &ops) {
    (void)k;
    (void)geometry;
    (void)tree;
    (void)level;
    (void)ops;
    LocalArray<int32_t, 1> first_position;
    LocalArray<int32_t, 1> last_position;
    const int32_t order = settings.order;
    first_position.allocate({{0, order}});
    last_position.allocate({{0, order}});
    kernels::fill_order_blocks(order, first_position.data(), last_position.data());
    boundary::release_local_arrays(first_position, last_position);
}

void release(const BoxRanges &tree, const LevelTable &level, FmmOperators &ops) {
    (void)tree;
    (void)level;
    (void)ops;
}

}  // namespace aceops::fmm
