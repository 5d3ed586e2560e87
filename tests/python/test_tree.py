"""aceops.Tree over a host's arrays, and Tree.from_points against the tree
examples/multilevel_method.c builds from the same points."""
import os
import subprocess

import numpy as np
import pytest

import aceops
from aceops import _records
from conftest import random_points, worked_tree


def method_c_tree(sources, charges, observers, box_edge, finest, deepest, capacity, first,
                  near_width, root):
    """The record arrays of examples/multilevel_method.c's tree
    (tests/python/method_tree.c)."""
    lines = ["%r %d %d %d %d %d %d" % (box_edge, finest, deepest, capacity, first, near_width,
                                       root), str(len(sources))]
    lines += ["%r %r %r %r" % (*x, q) for x, q in zip(sources.tolist(), charges.tolist())]
    lines += [str(len(observers))] + ["%r %r %r" % tuple(x) for x in observers.tolist()]
    out = subprocess.run([os.environ["ACEOPS_TEST_METHOD_TREE"]], input="\n".join(lines) + "\n",
                         capture_output=True, text=True, check=True).stdout
    arrays = {}
    for line in out.splitlines():
        name, count, *values = line.split()
        arrays[name] = np.array(values, dtype=np.int64)
        assert len(values) == int(count)
    return arrays


def points_on_spheres(seed):
    rng = np.random.default_rng(seed)
    def sphere(count, radius):
        u = rng.normal(size=(count, 3))
        return 6 + radius * u / np.linalg.norm(u, axis=1, keepdims=True)
    return sphere(700, 3.0), rng.uniform(0.5, 1.5, 700), np.concatenate(
        [sphere(80, 4.5), sphere(80, 3.2)])


@pytest.mark.skipif("ACEOPS_TEST_METHOD_TREE" not in os.environ,
                    reason="the test command builds the method's tree printer")
@pytest.mark.parametrize("name, points, finest, deepest, capacity, first, near_width", [
    ("uniform, every box split", "uniform", 3, 3, 0, 2, 1),
    ("adaptive, capacity 12", "spheres", 4, 4, 12, 2, 1),
    ("adaptive, capacity 5, near width 2, split below level 3", "uniform", 4, 4, 5, 3, 2),
    ("adaptive, deepest level above the finest", "spheres", 5, 4, 8, 2, 1),
])
def test_from_points_builds_the_tree_of_examples_method_c(name, points, finest, deepest, capacity,
                                                          first, near_width):
    if points == "uniform":
        side = 2.0 ** finest
        sources, observers = random_points(500, side, 5), random_points(120, side, 6)
        charges = np.ones(len(sources))
    else:
        sources, charges, observers = points_on_spheres(7)
        sources, observers = sources * 2 ** (finest - 4), observers * 2 ** (finest - 4)
    tree = aceops.Tree.from_points(sources, observers, box_edge=1.0, finest_level=finest,
                                   leaf_capacity=capacity, first_level=first,
                                   near_width=near_width, deepest_level=deepest)
    expected = method_c_tree(sources, charges, observers, 1.0, finest, deepest, capacity, first,
                             near_width, 0)
    ours = dict(first_box=tree.first_box, last_box=tree.last_box, first_pair=tree.first_pair,
                last_pair=tree.last_pair, first_child=tree.first_child,
                last_child=tree.last_child, grid=tree.grid.ravel(order="C"),
                first_item_a=tree.first_item_a, last_item_a=tree.last_item_a,
                pairs=tree.pairs.ravel(order="F"))
    assert tree.box_count > 50 and len(tree.receiving) > 100, name
    for field, values in expected.items():
        assert np.array_equal(np.asarray(ours[field]), values), field
    # The sorted points are the given ones, reordered, and each box's run of
    # them lies inside the box; a box's items cover its children's.
    assert np.array_equal(tree.sources, sources[tree.source_order])
    for points, first, count in ((tree.sources, tree.source_first, tree.source_count),
                                 (tree.observers, tree.observer_first, tree.observer_count)):
        box = np.repeat(np.arange(tree.box_count), count)
        at = np.concatenate([np.arange(f, f + c) for f, c in zip(first, count)])
        edge = 2.0 ** (finest - tree.level[box])
        assert np.array_equal(np.floor(points[at] / edge[:, None]), tree.box_grid[box])
    assert np.array_equal(np.sort(tree.observer_order), np.arange(len(observers)))
    inner = np.flatnonzero(tree.child_count > 0)
    children_total = np.array([tree.source_count[tree.child_first[b]:tree.child_first[b]
                                                 + tree.child_count[b]].sum() for b in inner])
    assert np.array_equal(children_total, tree.source_count[inner])


def test_from_points_refuses_a_point_outside_the_root_box():
    with pytest.raises(ValueError, match=r"sources\[1\].*outside the root box \[0, 8\)"):
        aceops.Tree.from_points([[1, 1, 1], [8, 1, 1]], box_edge=1.0, finest_level=3,
                                leaf_capacity=4, first_level=2)


def descriptor_reads(descriptor, index):
    """Element `index` (record numbers) of an int32 host array, read as the
    library reads it: base + sum (i - lower) * stride."""
    import ctypes
    return ctypes.c_int32.from_address(_records.element_address(descriptor, *index)).value


def test_a_host_array_is_described_in_place_with_its_bounds_and_strides():
    tree = worked_tree()
    first_box = tree.record.first_box
    assert first_box.base == tree.first_box.ctypes.data
    assert (first_box.element_length, first_box.dim[0].lower, first_box.dim[0].extent) == (4, 0, 5)
    assert descriptor_reads(first_box, (3,)) == 3  # level 3 starts at box 3
    assert descriptor_reads(tree.record.pair_boxes, (4, 2)) == 6  # pair 4 is (4, 6)
    assert descriptor_reads(tree.geometry.box_coordinates, (2, 1)) == 3  # box 2 at x = 3


@pytest.mark.parametrize("layout_name", ["(n, 3) and (pairs, 2)", "(3, n) and (2, pairs)",
                                         "strided (every other element)", "children by level"])
def test_every_layout_of_a_host_array_reads_the_same(layout_name):
    plain = worked_tree()
    if layout_name.startswith("(3, n)"):
        tree = worked_tree(grid=np.ascontiguousarray(plain.grid.T),
                           pairs=np.ascontiguousarray(plain.pairs.T))
    elif layout_name.startswith("strided"):
        def spaced(a):
            wide = np.zeros((2 * a.shape[0],) + a.shape[1:], np.int32)
            wide[::2] = a
            return wide[::2]
        tree = worked_tree(grid=spaced(plain.grid), pairs=spaced(plain.pairs),
                           first_box=spaced(plain.first_box), last_box=spaced(plain.last_box))
    elif layout_name == "children by level":
        by_level = np.ones((14, 5), np.int32), np.zeros((14, 5), np.int32)
        for b in range(6):
            level = 2 if b < 2 else 3
            by_level[0][b, level + 1] = plain.first_child[b]
            by_level[1][b, level + 1] = plain.last_child[b]
        tree = worked_tree(first_child=np.asfortranarray(by_level[0]),
                           last_child=np.asfortranarray(by_level[1]))
    else:
        tree = plain
    for field, index in (("pair_boxes", [(j, s) for j in range(1, 10) for s in (1, 2)]),
                         ("first_box", [(l,) for l in range(5)]),
                         ("first_descendant", [(b, 3 if b <= 2 else 4) for b in range(1, 7)]),
                         ("last_descendant", [(b, 3 if b <= 2 else 4) for b in range(1, 7)])):
        descriptor = getattr(tree.record, field)
        reference = getattr(plain.record, field)
        assert [descriptor_reads(descriptor, i) for i in index] == \
            [descriptor_reads(reference, i) for i in index], field
    grid = [(b, a) for b in range(1, 15) for a in (1, 2, 3)]
    assert [descriptor_reads(tree.geometry.box_coordinates, i) for i in grid] == \
        [descriptor_reads(plain.geometry.box_coordinates, i) for i in grid]
    # And the library makes the same stores of it.
    with aceops.ace_operators(0.5, tree, 1, (2, 4)) as ops:
        assert np.flatnonzero(ops.incoming_a.present).tolist() == [1, 4, 5, 8, 9, 10, 11, 12, 13]
