// Trees and record accessors shared by the ACE set-up and release tests.
#ifndef ACEOPS_TESTS_ACE_TEST_TREES_H
#define ACEOPS_TESTS_ACE_TEST_TREES_H

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <cstring>
#include <vector>

#include "aceops/aceops.h"
#include "descriptor_reader.h"
#include "host_records.h"
#include "recording_test.h"

namespace aceops::test {

using Index = std::array<int, 3>;

// Multi-indices of orders 0..p in packed order, built here from the rule.
inline std::vector<Index> packed(int p) {
    std::vector<Index> list;
    for (int n = 0; n <= p; ++n)
        for (int ax = 0; ax <= n; ++ax)
            for (int ay = 0; ay <= n - ax; ++ay) list.push_back({ax, ay, n - ax - ay});
    return list;
}

inline double fact(int n) { return n <= 1 ? 1.0 : n * fact(n - 1); }

// Levels 2, 3, 4 with boxes 1-2, 3-6, 7-14; each box has two children; items
// of kind A in 1, 3, 7, 8 and of kind B in 2, 6, 13; pairs (receiving,
// partner) (1,2), (2,1) at level 2, (3,5), (4,6), (5,3) at level 3 and
// (9,7), (10,8), (11,13), (12,14) at level 4. Boxes lie along x.
inline TreeShape worked_tree() {
    TreeShape shape;
    shape.root_level = 0;  // level 2 lists pairs
    const int levels[] = {2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4};
    int next_on_level[5] = {0, 0, 0, 0, 0};
    for (int level : levels) shape.add_box(level, {next_on_level[level]++, 0, 0});
    for (int parent = 1; parent <= 6; ++parent) {
        const int first = parent <= 2 ? 3 + 2 * (parent - 1) : 7 + 2 * (parent - 3);
        shape.box(parent).first_child = first;
        shape.box(parent).last_child = first + 1;
    }
    for (int b : {1, 3, 7, 8}) shape.box(b).items_a = 2;
    for (int b : {2, 6, 13}) shape.box(b).items_b = 1;
    shape.pairs[2] = {{1, 2}, {2, 1}};
    shape.pairs[3] = {{3, 5}, {4, 6}, {5, 3}};
    shape.pairs[4] = {{9, 7}, {10, 8}, {11, 13}, {12, 14}};
    return shape;
}

// The suite of the ACE set-up and release tests.
using AceTest = RecordingTest;

inline void set_up(HostRecords &r) {
    ACE_ALGORITHM_1(&r.k, &r.geometry, &r.tree, &r.ace, r.method);
}
inline void release(HostRecords &r) { ACE_ALGORITHM_3_1(&r.tree, &r.ace); }

// The op block of one level, and entry (i, m, t) of a block.
inline ArrayDescriptor3 &block(const ArrayDescriptor1 &blocks, int64_t level) {
    return at<OperatorBlock>(blocks, level).op;
}
inline std::complex<float> &entry(const ArrayDescriptor3 &op, int64_t i, int64_t m, int64_t t) {
    return at<std::complex<float>>(op, i, m, t);
}

}  // namespace aceops::test

#endif
