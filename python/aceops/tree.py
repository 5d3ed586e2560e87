"""The tree record and its geometry from numpy arrays, and the adaptive
octree the example hosts and the tool build from points.

Index bases are those of a Fortran host: levels from 0; boxes, items, pairs
and grid rows from 1. So element 0 of a by-level array is level 0, element 0
of a by-box array is box 1, row 0 of the pairs is pair 1.
"""
import ctypes

import numpy as np

from . import _records as r
from . import layout

LEVEL_LOWER = 0
BOX_LOWER = 1
PAIR_LOWER = 1


def _host_array(values):
    """An ndarray is described where it is, as it is (its dtype included, for
    the library's checks to judge); anything else becomes an int32 array."""
    if isinstance(values, np.ndarray):
        return values
    return np.asarray(values, dtype=np.int32)


class Tree:
    """A host's tree: the BoxRanges record and the TreeGeometry of its boxes,
    describing the given arrays in place (no copy of an ndarray; keep it
    unchanged while operators are set up from this tree).

    first_box, last_box      by level (index 0 = level 0): each level's run of
                             box numbers; a level without boxes has last < first
    grid                     integer grid positions of the boxes on their own
                             level's grid, (boxes, 3) or (3, boxes); row 0 = box 1
    first_child, last_child  each box's children (box numbers), by box alone
                             (boxes,) or by (box, level) (boxes, levels); a box
                             without children has last < first
    first_item_a, last_item_a   each box's items of kind A (item numbers from 1;
                             a parent's range covers its children's)
    pairs                    interaction pairs, (pairs, 2) or (2, pairs): column 0
                             the receiving box, column 1 the partner; row 0 = pair 1
    first_pair, last_pair    by level: each level's run of pair numbers
    box_edge                 edge of a box of finest_level, in the length unit of k
    finest_level, near_width, root_level   as the records say (level
                             root_level + 2 lists its pairs; give a value whose
                             + 2 lies outside the operator levels for offsets)
    first_item_b, last_item_b   kind B (default: none in any box)
    coordinate_row           the grid row of each box (default: box b in row b)

    Arrays are int32; an ndarray of another type is handed to the library as
    it is, and its checks refuse it. Lists and tuples are converted to int32.
    """

    def __init__(self, first_box, last_box, grid, first_child, last_child, first_item_a,
                 last_item_a, pairs, first_pair, last_pair, *, box_edge, finest_level,
                 near_width=1, root_level=0, first_item_b=None, last_item_b=None,
                 coordinate_row=None):
        self.first_box = _host_array(first_box)
        self.last_box = _host_array(last_box)
        self.grid = _host_array(grid)
        self.first_child = _host_array(first_child)
        self.last_child = _host_array(last_child)
        self.first_item_a = _host_array(first_item_a)
        self.last_item_a = _host_array(last_item_a)
        self.pairs = _host_array(pairs)
        self.first_pair = _host_array(first_pair)
        self.last_pair = _host_array(last_pair)
        boxes = len(self.first_item_a)
        if first_item_b is None:
            first_item_b = np.ones(boxes, dtype=np.int32)
        if last_item_b is None:
            last_item_b = np.zeros(boxes, dtype=np.int32)
        self.first_item_b = _host_array(first_item_b)
        self.last_item_b = _host_array(last_item_b)
        if coordinate_row is None:
            coordinate_row = np.arange(1, boxes + 1, dtype=np.int32)
        self.coordinate_row = _host_array(coordinate_row)
        self.box_edge = float(box_edge)
        self.finest_level = int(finest_level)
        self.near_width = int(near_width)
        self.root_level = int(root_level)
        self.geometry = r.TreeGeometry()
        self.record = r.BoxRanges()
        self._describe()

    def _describe(self):
        g, t = self.geometry, self.record
        g.box_edge = self.box_edge
        g.finest_level = self.finest_level
        g.near_width = self.near_width
        t.root_level = self.root_level
        # A (3, boxes) grid is the transposed (row, axis) table.
        grid = self.grid.T if self.grid.ndim == 2 and self.grid.shape[1] != 3 else self.grid
        r.describe(g.box_coordinates, grid, (BOX_LOWER, 1))
        for name in ("first_box", "last_box", "first_pair", "last_pair"):
            r.describe(getattr(t, name), getattr(self, name), (LEVEL_LOWER,))
        for name in ("coordinate_row", "first_item_a", "last_item_a", "first_item_b",
                     "last_item_b"):
            r.describe(getattr(t, name), getattr(self, name), (BOX_LOWER,))
        for field, children in (("first_descendant", self.first_child),
                                ("last_descendant", self.last_child)):
            if children.ndim == 1:
                # By box alone: a level dimension of stride 0 spans every level,
                # since the library reads (b, l) only at b's level + 1.
                children = np.lib.stride_tricks.as_strided(
                    children, shape=(len(children), max(self.levels, 1)),
                    strides=(children.strides[0], 0))
            r.describe(getattr(t, field), children, (BOX_LOWER, LEVEL_LOWER))
        pairs = self.pairs.T if self.pairs.ndim == 2 and self.pairs.shape[1] != 2 else self.pairs
        r.describe(t.pair_boxes, pairs, (PAIR_LOWER, 1))

    @property
    def levels(self):
        """The number of levels the by-level arrays describe (0..levels - 1)."""
        return len(self.first_box)

    @property
    def box_count(self):
        return len(self.first_item_a)

    def boxes_of(self, level):
        """The box numbers of `level`, from first_box to last_box."""
        return np.arange(int(self.first_box[level]), int(self.last_box[level]) + 1)

    def pairs_of(self, level):
        """The pair numbers of `level`, from first_pair to last_pair."""
        return np.arange(int(self.first_pair[level]), int(self.last_pair[level]) + 1)

    def level_edge(self, level):
        """The edge of a box of `level`: box_edge * 2^(finest_level - level)."""
        return float(layout.level_edge(self.box_edge, self.finest_level, level))

    def __repr__(self):
        return "<aceops.Tree: levels 0..%d, %d boxes, %d pairs, box edge %g at level %d>" % (
            self.levels - 1, self.box_count, int(np.sum(np.maximum(
                np.asarray(self.last_pair, np.int64) - self.first_pair + 1, 0))),
            self.box_edge, self.finest_level)

    @classmethod
    def from_points(cls, sources, observers=None, *, box_edge, finest_level, leaf_capacity,
                    first_level, near_width=1, root_level=0, deepest_level=None):
        """The adaptive octree of examples/multilevel_method.c, from sources (the
        items of kind A) and observers, each an (n, 3) array of points inside the root
        box [0, box_edge * 2^finest_level)^3; returns a PointTree.

        The root (level 0) holds every point. A box is split into the children
        of its non-empty octants when it holds more than leaf_capacity points
        of both sets together, and always above first_level; no box is split
        below deepest_level (default finest_level). Boxes are numbered level by
        level, a box's children consecutively in octant order; the points are
        sorted by box (stably), so that a box's items are one run covering its
        children's. Pairs of every level: boxes whose parents are near
        neighbours (grid positions within near_width on every axis) but that
        are not, listed once from each side, grouped by receiving box."""
        return PointTree(sources, observers, box_edge, finest_level, leaf_capacity, first_level,
                         near_width, root_level, finest_level if deepest_level is None
                         else deepest_level)


class PointTree(Tree):
    """A Tree built from points (Tree.from_points). Beside the record's arrays
    it keeps what a host of the method needs, every box index from 0 (box
    number - 1) and every point index into the sorted points:

    sources, observers       the points sorted by box, (n, 3)
    source_order, observer_order  the permutations that sorted them:
                             sources == input[source_order]
    level, parent, child_first, child_count, box_grid (boxes, 3)
    source_first, source_count, observer_first, observer_count: each box's run
    receiving, partner       the pairs' boxes; pair_level of each pair
    ancestor                 (boxes, levels): a box's ancestor at each level
                             (itself at its own level, -1 below it)
    """

    def __init__(self, sources, observers, box_edge, finest_level, leaf_capacity, first_level,
                 near_width, root_level, deepest_level):
        sources = np.asarray(sources, dtype=np.float64).reshape(-1, 3)
        observers = (np.zeros((0, 3)) if observers is None
                     else np.asarray(observers, dtype=np.float64).reshape(-1, 3))
        if not 0 <= deepest_level <= finest_level:
            raise ValueError("aceops: Tree.from_points: deepest_level = %d must lie in 0..%d "
                             "(finest_level)" % (deepest_level, finest_level))
        side = box_edge * 2.0 ** finest_level
        for name, points in (("sources", sources), ("observers", observers)):
            outside = ~((points >= 0) & (points < side)).all(axis=1)
            if outside.any():
                raise ValueError("aceops: Tree.from_points: %s[%d] = %s lies outside the root box "
                                 "[0, %g)^3; shift the points into it or choose a larger "
                                 "box_edge or finest_level" % (name, np.flatnonzero(outside)[0],
                                                               points[outside][0], side))
        self.leaf_capacity = int(leaf_capacity)
        self.first_level = int(first_level)
        self.deepest_level = int(deepest_level)
        levels = self.deepest_level + 1
        count = [len(sources), len(observers)]
        points = np.concatenate([sources, observers])
        cells = 1 << finest_level
        finest_grid = np.clip(np.floor(points / box_edge), 0, cells - 1).astype(np.int64)

        # Level by level: the boxes of a level are the distinct prefixes of
        # octant digits of the points that reached it, numbered in order of
        # (parent, octant); a box splits when it holds too many points.
        box_of_point = np.zeros(len(points), dtype=np.int64)  # box index at the current level
        alive = np.ones(len(points), dtype=bool)  # points whose box splits further
        digits = np.zeros(len(points), dtype=np.int64)  # octant digits, coarse first
        level_of_box, parent, first_box, last_box = [0], [-1], [0], [0]
        grid = [np.zeros(3, dtype=np.int64)]
        box_count = 1
        for l in range(levels - 1):
            boxes = np.arange(first_box[l], last_box[l] + 1)
            held = np.bincount(box_of_point[alive], minlength=box_count)[boxes]
            splits = held > 0
            if l >= self.first_level:
                splits &= held > self.leaf_capacity
            splitting = np.zeros(box_count, dtype=bool)
            splitting[boxes[splits]] = True
            alive &= splitting[box_of_point]
            bit = finest_level - l - 1
            octant = layout.octant(finest_grid[alive] >> bit)
            child_key = box_of_point[alive] * 8 + octant
            keys, child = np.unique(child_key, return_inverse=True)
            first_box.append(box_count)
            box_count += len(keys)
            last_box.append(box_count - 1)
            box_of_point[alive] = first_box[l + 1] + child
            digits[alive] = digits[alive] * 8 + octant
            digits[~alive] *= 8
            parent.extend((keys // 8).tolist())
            level_of_box.extend([l + 1] * len(keys))
            first_point = np.unique(child, return_index=True)[1]
            grid.extend(finest_grid[alive][first_point] >> bit)
        n = box_count
        self.level = np.array(level_of_box, dtype=np.int64)
        self.parent = np.array(parent, dtype=np.int64)
        self.box_grid = np.array(grid, dtype=np.int64).reshape(n, 3)
        child_count = np.bincount(self.parent[1:], minlength=n)
        child_first = np.zeros(n, dtype=np.int64)
        has_children = child_count > 0
        child_first[self.parent[1:][::-1]] = np.arange(n - 1, 0, -1)  # the first child wins
        child_first[~has_children] = 0
        self.child_count, self.child_first = child_count, child_first
        self.level_first = np.array(first_box[:levels])
        self.level_last = np.array(last_box[:levels])

        # Points sorted by their digits (a leaf's points share them), stably.
        self.ancestor = np.full((n, levels), -1, dtype=np.int64)
        self.ancestor[np.arange(n), self.level] = np.arange(n)
        for l in range(levels - 2, -1, -1):
            below = self.level > l
            self.ancestor[below, l] = self.parent[self.ancestor[below, l + 1]]
        order = np.argsort(digits, kind="stable")
        leaf = box_of_point  # the box each point ended in
        self.source_order = order[order < count[0]]
        self.observer_order = order[order >= count[0]] - count[0]
        self.sources = sources[self.source_order]
        self.observers = observers[self.observer_order]
        for name, kept, offset in (("source", self.source_order, 0),
                                   ("observer", self.observer_order, count[0])):
            total = np.zeros(n, dtype=np.int64)
            chain = self.ancestor[leaf[kept + offset]]  # (points, levels)
            for l in range(levels):
                at = chain[:, l]
                total += np.bincount(at[at >= 0], minlength=n)
            # A box's run starts where its parent's does, after its elder
            # siblings' runs (a box without points of the set included).
            first = np.zeros(n, dtype=np.int64)
            before = np.cumsum(total) - total
            for l in range(1, levels):
                boxes = np.arange(self.level_first[l], self.level_last[l] + 1)
                p = self.parent[boxes]
                first[boxes] = first[p] + before[boxes] - before[child_first[p]]
            setattr(self, name + "_first", first)
            setattr(self, name + "_count", total)
        self._list_pairs(int(near_width))

        # The record's arrays, with a Fortran host's bounds.
        last_child = np.where(has_children, child_first + child_count, 0)
        first_child = np.where(has_children, child_first + 1, 1)
        pairs = np.stack([self.receiving, self.partner], axis=1) + 1
        first_pair = np.array([self.pair_first[l] + 1 for l in range(levels)])
        last_pair = np.array([self.pair_last[l] + 1 for l in range(levels)])
        int32 = np.int32
        super().__init__(
            (self.level_first + 1).astype(int32), (self.level_last + 1).astype(int32),
            np.asfortranarray(self.box_grid, dtype=int32), first_child.astype(int32),
            last_child.astype(int32), (self.source_first + 1).astype(int32),
            (self.source_first + self.source_count).astype(int32),
            np.asfortranarray(pairs, dtype=int32), first_pair.astype(int32),
            last_pair.astype(int32), box_edge=box_edge, finest_level=finest_level,
            near_width=near_width, root_level=root_level)

    def _list_pairs(self, m):
        """Pairs of every level l >= 1: boxes b, c of l whose parents are near
        neighbours but that are not; for each b, its parent's neighbours in
        z, y, x order and their children in order."""
        receiving, partner = [], []
        self.pair_first = [0]
        self.pair_last = [-1]
        span = np.arange(-m, m + 1)
        # Offsets of the parent's neighbourhood, z slowest and x fastest.
        dz, dy, dx = np.meshgrid(span, span, span, indexing="ij")
        around = np.stack([dx.ravel(), dy.ravel(), dz.ravel()], axis=1)
        count = 0
        for l in range(1, len(self.level_first)):
            self.pair_first.append(count)
            boxes = np.arange(self.level_first[l], self.level_last[l] + 1)
            side = 1 << (l - 1)
            at = np.full(side ** 3, -1, dtype=np.int64)
            parents = np.arange(self.level_first[l - 1], self.level_last[l - 1] + 1)
            g = self.box_grid[parents]
            at[g[:, 0] + side * (g[:, 1] + side * g[:, 2])] = parents
            neighbour = self.box_grid[self.parent[boxes]][:, None, :] + around[None]
            inside = ((neighbour >= 0) & (neighbour < side)).all(axis=2)
            cell = np.where(inside, neighbour[..., 0] + side * (neighbour[..., 1]
                                                                 + side * neighbour[..., 2]), 0)
            p = np.where(inside, at[cell], -1)  # (boxes, neighbours)
            b = np.repeat(boxes, p.shape[1])
            p = p.ravel()
            keep = p >= 0
            b, p = b[keep], p[keep]
            children = self.child_count[p]
            b = np.repeat(b, children)
            start = np.repeat(np.cumsum(children) - children, children)
            c = np.repeat(self.child_first[p], children) + np.arange(len(b)) - start
            far = (np.abs(self.box_grid[b] - self.box_grid[c]) > m).any(axis=1)
            receiving.append(b[far])
            partner.append(c[far])
            count += int(far.sum())
            self.pair_last.append(count - 1)
        self.receiving = np.concatenate(receiving) if receiving else np.zeros(0, np.int64)
        self.partner = np.concatenate(partner) if partner else np.zeros(0, np.int64)
        self.pair_level = self.level[self.receiving]
