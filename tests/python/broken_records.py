"""Records the library refuses, each made and handed to the package by one
function of `check`: with check (the package's way) the refusal must raise
aceops.InputError; with check=False under ACEOPS_CHECK=1 the library's own
checked mode ends the process with its line, which the tests compare."""
import numpy as np

import aceops
from conftest import worked_tree

K = 0.63


def ace(tree=None, order=2, levels=(2, 4), check=True, **options):
    return aceops.ace_operators(K, tree or worked_tree(), order, levels, check=check, **options)


def fmm(flags=None, level=3, check=True):
    theta, phi, _ = aceops.plane_wave_nodes(2)
    flags = np.ones(14, np.int32) if flags is None else flags
    return aceops.fmm_operators(K, worked_tree(), level, 2, theta, phi, (flags,), check=check)


def pair_box_outside_the_box_range(check=True):
    pairs = worked_tree().pairs.copy()
    pairs[5] = (9, 15)  # boxes 1..14
    return ace(worked_tree(pairs=pairs), check=check)


def pair_range_beyond_the_pair_table(check=True):
    last_pair = worked_tree().last_pair.copy()
    last_pair[4] = 10  # nine pairs described
    return ace(worked_tree(last_pair=last_pair), check=check)


def box_without_a_parent(check=True):
    last_child = worked_tree().last_child.copy()
    last_child[5] = 13  # box 6 keeps box 13 only: box 14 has no parent
    return ace(worked_tree(last_child=last_child), check=check)


def overlapping_children(check=True):
    first_child = worked_tree().first_child.copy()
    first_child[1] = 4  # box 2's children 4..6 overlap box 1's 3..4
    return ace(worked_tree(first_child=first_child), check=check)


def order_above_fifteen(check=True):
    return ace(order=16, check=check)


def level_finer_than_the_finest(check=True):
    return ace(levels=(2, 5), check=check)


def near_width_beyond_sixteen(check=True):
    return ace(near_width=17, check=check)


def grid_positions_of_the_wrong_type(check=True):
    grid = worked_tree().grid.astype(np.float64)  # int32 in the record
    return ace(worked_tree(grid=grid), check=check)


def wave_flags_shorter_than_the_level(check=True):
    return fmm(flags=np.ones(4, np.int32), check=check)


def hybrid_level_finer_than_the_finest(check=True):
    return fmm(level=5, check=check)
