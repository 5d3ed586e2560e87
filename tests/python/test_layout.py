"""The index conventions of the records, from the figures docs/records.md gives."""
import numpy as np
import pytest

import aceops
from aceops import layout


def test_the_first_ten_positions_hold_orders_zero_to_two():
    first_ten = [(0, 0, 0), (0, 0, 1), (0, 1, 0), (1, 0, 0), (0, 0, 2), (0, 1, 1), (0, 2, 0),
                 (1, 0, 1), (1, 1, 0), (2, 0, 0)]
    assert [tuple(a) for a in aceops.term_layout(2)] == first_ten


@pytest.mark.parametrize("order, count", [(-1, 0), (0, 1), (1, 4), (2, 10), (3, 20), (4, 35),
                                          (5, 56), (6, 84), (7, 120), (8, 165)])
def test_term_count_and_layout_agree(order, count):
    assert aceops.term_count(order) == count
    terms = aceops.term_layout(order)
    assert len(terms) == count
    # Every multi-index of order <= P once, and its position is its row + 1.
    assert len({tuple(a) for a in terms}) == count
    assert (layout.position(terms) == np.arange(1, count + 1)).all()


OFFSETS = [  # near width, offset, offset number
    (1, (-3, -3, -3), 1), (1, (3, -3, -3), 7), (1, (-3, -2, -3), 8), (1, (-3, -3, -2), 50),
    (1, (0, 0, -2), 74), (1, (-3, -1, -1), 113), (1, (-2, -1, -1), 114), (1, (2, -1, -1), 115),
    (1, (-3, 0, 0), 157), (1, (2, 0, 0), 159), (1, (1, 2, 0), 169), (1, (0, 0, 2), 243),
    (1, (3, 3, 3), 316), (0, (-1, -1, -1), 1), (0, (-1, 0, 0), 13), (0, (1, 0, 0), 14),
    (0, (1, 1, 1), 26),
    # No number: a near offset, or one beyond the (4M+3)^3 cube.
    (1, (0, 0, 0), 0), (1, (1, -1, 1), 0), (1, (4, 0, 0), 0), (0, (0, 0, 0), 0)]


@pytest.mark.parametrize("near_width, offset, number", OFFSETS)
def test_offset_numbers(near_width, offset, number):
    assert aceops.offset_number(offset, near_width) == number


@pytest.mark.parametrize("near_width, count", [(0, 26), (1, 316), (2, 1206)])
def test_offset_numbers_count_every_far_offset_once_in_z_y_x_order(near_width, count):
    w = 2 * near_width + 1
    span = np.arange(-w, w + 1)
    z, y, x = np.meshgrid(span, span, span, indexing="ij")
    offsets = np.stack([x.ravel(), y.ravel(), z.ravel()], axis=1)
    numbers = aceops.offset_number(offsets, near_width)
    numbered = numbers[numbers > 0]
    assert layout.offset_count(near_width) == count
    assert (numbered == np.arange(1, count + 1)).all()


def test_octants_and_child_offsets():
    grid = [[0, 0, 0], [1, 0, 0], [0, 1, 0], [1, 1, 1], [5, 2, 3]]
    assert layout.octant(grid).tolist() == [0, 1, 2, 7, 5]
    # Parent level 3 of a tree with box edge 1 and finest level 4: h = 1, octant 5.
    assert layout.child_offset(5, 1.0).tolist() == [0.5, -0.5, 0.5]
