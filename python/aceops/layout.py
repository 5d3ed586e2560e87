"""The packed term order, the offset numbers of an offset level, the child
octants: the index conventions every stored operator follows
(docs/records.md). Positions and offset numbers here are the records' own,
from 1; a numpy view of a stored array puts position p at index p - 1."""
import numpy as np


def term_count(order):
    """T(P) = (P+1)(P+2)(P+3)/6, the number of multi-indices of orders 0..P;
    0 for a negative order."""
    return 0 if order < 0 else (order + 1) * (order + 2) * (order + 3) // 6


def term_layout(order):
    """The multi-index (alpha_x, alpha_y, alpha_z) at every packed position,
    as an int array of shape (T(P), 3): row p - 1 holds position p. Orders
    ascend; within an order alpha_x varies slowest and alpha_z falls as
    alpha_y rises, so order n starts with (0, 0, n) and ends with (n, 0, 0)."""
    rows = [(ax, ay, n - ax - ay) for n in range(order + 1) for ax in range(n + 1)
            for ay in range(n - ax + 1)]
    return np.array(rows, dtype=np.int64).reshape(-1, 3)


def position(alpha):
    """The packed position (from 1) of multi-indices alpha, shape (..., 3)."""
    alpha = np.asarray(alpha, dtype=np.int64)
    ax, ay = alpha[..., 0], alpha[..., 1]
    n = alpha.sum(axis=-1)
    return n * (n + 1) * (n + 2) // 6 + ax * (n + 1) - ax * (ax - 1) // 2 + ay + 1


def offset_count(near_width):
    """V = (4M+3)^3 - (2M+1)^3 translations of an offset level."""
    return (4 * near_width + 3) ** 3 - (2 * near_width + 1) ** 3


def offset_number(offset, near_width):
    """The offset number (from 1) of grid offsets (x, y, z), shape (..., 3), at
    an offset level of near width M: z slowest, x fastest over -(2M+1)..2M+1,
    the near offsets (every component within -M..M) skipped; 0 for a near or
    too distant offset, which has no number."""
    d = np.asarray(offset, dtype=np.int64)
    m = near_width
    w, s, a = 2 * m + 1, 4 * m + 3, 2 * m + 1
    x, y, z = d[..., 0], d[..., 1], d[..., 2]
    cube = (z + w) * s * s + (y + w) * s + (x + w)
    inside = np.clip(x + m, 0, a)
    row = np.where(y < -m, 0, np.where(y > m, a * a, (y + m) * a + inside))
    skipped = np.where(z < -m, 0, np.where(z > m, a ** 3, (z + m) * a * a + row))
    far = (np.abs(d) > w).any(axis=-1)
    near = (np.abs(d) <= m).all(axis=-1)
    return np.where(far | near, 0, cube + 1 - skipped)


def octant(grid):
    """The child octant o = o_x + 2 o_y + 4 o_z of boxes at grid positions
    (..., 3) of their own level (bit 1: the positive side of the parent)."""
    g = np.asarray(grid, dtype=np.int64) & 1
    return g[..., 0] | g[..., 1] << 1 | g[..., 2] << 2


def child_offset(octants, child_edge):
    """Child centre minus parent centre, ((o_x - 1/2) h, (o_y - 1/2) h,
    (o_z - 1/2) h) for a child of edge h, shape (..., 3)."""
    o = np.asarray(octants, dtype=np.int64)[..., None]
    bits = (o >> np.arange(3)) & 1
    return (bits - 0.5) * child_edge


def level_edge(box_edge, finest_level, level):
    """The edge of a box of `level`: box_edge * 2^(finest_level - level)."""
    return box_edge * 2.0 ** (finest_level - np.asarray(level))
