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

// Five boxes of level 3 along x (grid x = 0..4), coordinate row = box
// number, level 3 listing its pairs (1, 4), (4, 1), (2, 5), (5, 2); P = 1.
// Their grid positions are kept as a (3, 5) matrix, axis fastest, and
// described the wrong way round: box_coordinates(row, axis) gets that
// matrix's strides (4, 12), so that row r reads elements r - 1, r + 2, r + 5
// and boxes 2 and 5 both seem to lie at (0, 0, 0). `extents` are those the
// descriptor shows: (3, 5) as Fortran's describe writes them, or (5, 3) from
// a C host that had only the strides the wrong way round.
inline void install_transposed_grid(HostRecords &r, std::array<int64_t, 2> extents) {
    TreeShape shape;
    shape.finest_level = 3;
    shape.root_level = 1;  // level 3 lists pairs
    for (int x = 0; x < 5; ++x) shape.add_box(3, {x, 0, 0});
    shape.pairs[3] = {{1, 4}, {4, 1}, {2, 5}, {5, 2}};
    r.install(shape);
    for (int b = 1; b <= 5; ++b) at<int32_t>(r.tree.coordinate_row, b) = b;
    std::vector<int32_t> by_axis_then_row(15, 0);
    for (int row = 1; row <= 5; ++row)
        by_axis_then_row[static_cast<std::size_t>(3 * (row - 1))] = row - 1;
    ArrayDescriptor1 storage;
    r.arena.vector(storage, 1, by_axis_then_row);
    ArrayDescriptor2 &d = r.geometry.box_coordinates;
    d.base = storage.base;
    d.element_length = 4;
    d.rank = 2;
    d.dim[0] = {extents[0], 4, 1};
    d.dim[1] = {extents[1], 12, 1};
    r.set_ace(3, 3, 1);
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
