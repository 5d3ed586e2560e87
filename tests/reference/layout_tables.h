// The layout tables and factorials of an ACE set-up of order p, in memory
// of their own, for tests and benchmarks that call the translation pieces
// directly; filled by the library's own layout kernels.
#ifndef ACEOPS_REFERENCE_LAYOUT_TABLES_H
#define ACEOPS_REFERENCE_LAYOUT_TABLES_H

#include <cstdint>
#include <vector>

#include "ace/layout_view.h"
#include "kernels/layout.h"

namespace aceops::reference {

struct LayoutTables {
    std::vector<int32_t> first, last, position, exponent;
    std::vector<double> factorial;
    ace::LayoutView layout;

    explicit LayoutTables(int p) {
        const int top = 2 * p;
        first.resize(static_cast<std::size_t>(top + 1));
        last.resize(static_cast<std::size_t>(top + 1));
        position.resize(static_cast<std::size_t>((top + 1) * (top + 1) * (top + 1)));
        exponent.resize(3 * static_cast<std::size_t>(kernels::term_count(top)));
        kernels::fill_order_blocks(top, first.data(), last.data());
        kernels::fill_position_table(top, position.data());
        kernels::fill_exponent_table(top, exponent.data());
        for (int i = 0; i <= 4 * p; ++i) factorial.push_back(kernels::factorial(i));
        layout.order = p;
        layout.terms = static_cast<int32_t>(kernels::term_count(p));
        layout.side = top + 1;
        layout.rows = static_cast<int32_t>(kernels::term_count(top));
        layout.first_position = first.data();
        layout.last_position = last.data();
        layout.position_table = position.data();
        layout.exponent_table = exponent.data();
        layout.factorials = factorial.data();
        layout.ready = true;
    }
    LayoutTables(const LayoutTables &) = delete;
    LayoutTables &operator=(const LayoutTables &) = delete;
};

}  // namespace aceops::reference

#endif
