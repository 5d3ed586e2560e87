"""Shared fixtures of the Python package's tests: small trees, the paths the
test command passes, and a way to run a few lines in a fresh interpreter
(for what must end a process, or could)."""
import os
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import aceops

SOURCE_DIR = os.environ.get("ACEOPS_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
HERE = os.path.dirname(os.path.abspath(__file__))


def run_python(code, **environment):
    """Runs `code` in a new interpreter with this one's environment (plus
    `environment`) and this folder on its path; returns the completed process."""
    env = dict(os.environ, **environment)
    env["PYTHONPATH"] = os.pathsep.join([HERE, env.get("PYTHONPATH", "")])
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], env=env,
                          capture_output=True, text=True, timeout=300)


def worked_tree(**change):
    """The tree of docs/records.md's worked example: levels 2..4 with boxes
    1..2, 3..6 and 7..14 (levels 0 and 1 without boxes), each box of levels 2
    and 3 with two children; items of kind A in boxes 1, 3, 7, 8 and of kind
    B in 2, 6, 13; pairs (1, 2), (2, 1) at level 2, (3, 5), (4, 6), (5, 3) at
    level 3 and (9, 7), (10, 8), (11, 13), (12, 14) at level 4."""
    boxes = 14
    arrays = dict(
        first_box=[1, 1, 1, 3, 7], last_box=[0, 0, 2, 6, 14],
        # Grid positions on each level's grid, parents' children side by side.
        grid=[[0, 0, 0], [3, 0, 0], [0, 0, 0], [1, 0, 0], [6, 0, 0], [7, 0, 0]]
        + [[x, 0, 0] for x in (0, 1, 2, 3, 12, 13, 14, 15)],
        first_child=[3, 5, 7, 9, 11, 13] + [1] * 8, last_child=[4, 6, 8, 10, 12, 14] + [0] * 8,
        pairs=[[1, 2], [2, 1], [3, 5], [4, 6], [5, 3], [9, 7], [10, 8], [11, 13], [12, 14]],
        first_pair=[1, 1, 1, 3, 6], last_pair=[0, 0, 2, 5, 9])
    items_a = np.zeros(boxes, np.int32)
    items_b = np.zeros(boxes, np.int32)
    items_a[[0, 2, 6, 7]] = 1
    items_b[[1, 5, 12]] = 1
    arrays.update(first_item_a=np.ones(boxes, np.int32), last_item_a=items_a,
                  first_item_b=np.ones(boxes, np.int32), last_item_b=items_b)
    arrays = {name: np.asarray(v, dtype=np.int32) for name, v in arrays.items()}
    arrays.update(change)
    return aceops.Tree(box_edge=1.0, finest_level=4, near_width=1, root_level=0, **arrays)


def random_points(count, side, seed):
    return np.random.default_rng(seed).uniform(0, side, (count, 3))


@pytest.fixture(scope="session")
def small_tree():
    """An adaptive octree of 600 sources and 150 observers, levels 0..4."""
    return aceops.Tree.from_points(random_points(600, 16, 1), random_points(150, 16, 2),
                                   box_edge=1.0, finest_level=4, leaf_capacity=12, first_level=2)
