"""No freed byte is read through a view: a view holds its operator set's
storage, close() releases it when the last view is gone, and a closed set
makes no new views. Each scenario that could read freed memory runs in a
fresh interpreter, so that a fault shows as its failure, not as the end of
the test run (a freed block of megabytes is unmapped, or filled by the
sanitizer run time)."""
import numpy as np
import pytest

import aceops
from conftest import run_python, worked_tree

SCENARIO = """
import numpy as np
import aceops
from conftest import worked_tree

def live():
    return aceops.runtime_statistics()["live_blocks"]

tree = worked_tree()
theta, phi, _ = aceops.plane_wave_nodes(12)
flags = np.ones(14, np.int32)
start = live()
ops = aceops.{make}
view = {view}
kept = view.tobytes()
del {drop}
ops.close()
held = live() - start
print("closed", ops.closed, "released", ops.released, "held", held > 0)
print("same bytes", view.tobytes() == kept)
del view
print("after the last view: released", ops.released, "held", live() - start)
"""

CASES = {
    "a translation block (3 MB)": ("ace_operators(0.63, tree, 4, (2, 4))",
                                   "ops.translations[3]", "tree"),
    "a slice of a block, the block view gone": (
        "ace_operators(0.63, tree, 4, (2, 4))", "ops.translations[3][:, :, 100:300]", "tree"),
    "a shift block": ("ace_operators(0.63, tree, 4, (2, 4))", "ops.upward_shifts[2]", "tree"),
    "a store's part": ("ace_operators(0.63, tree, 4, (2, 4))", "ops.outgoing_a.part(1)", "tree"),
    "a store's flags": ("ace_operators(0.63, tree, 4, (2, 4))", "ops.incoming_a.flags", "tree"),
    "an octant table (1 MB)": ("fmm_operators(0.63, tree, 3, 4, theta, phi, (flags,))",
                               "ops.ace_to_wave", "tree"),
    "a plane-wave store": ("fmm_operators(0.63, tree, 3, 4, theta, phi, (flags,))",
                           "ops.waves_1.part(3, 2)", "tree"),
}


@pytest.mark.parametrize("name", list(CASES))
def test_closing_with_a_view_alive_keeps_its_bytes_until_the_view_goes(name):
    make, view, drop = CASES[name]
    done = run_python(SCENARIO.format(make=make, view=view, drop=drop))
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    assert lines == ["closed True released False held True", "same bytes True",
                     "after the last view: released True held 0"], done.stdout + done.stderr


def live():
    return aceops.runtime_statistics()["live_blocks"]


def test_a_with_block_releases_every_block_when_no_view_is_left():
    start = live()
    with aceops.ace_operators(0.63, worked_tree(), 3, (2, 4)) as ops:
        assert live() > start
        assert ops.translations[2].shape == (20, 20, 2)
        ops.translations.items()  # views made and dropped inside the block
    assert ops.released and live() == start


def test_a_closed_set_makes_no_new_views():
    ops = aceops.ace_operators(0.63, worked_tree(), 2, (2, 4))
    ops.close()
    for make in (lambda: ops.translations[3], lambda: ops.outgoing_a.part(1),
                 lambda: ops.outgoing_a.flags, lambda: ops.incoming_a.read([2]),
                 lambda: ops.third_index(2)):
        with pytest.raises(ValueError, match="is closed: it makes no new views"):
            make()
    ops.close()  # twice: nothing more
    assert ops.released


def test_release_frees_what_the_set_up_built_whatever_the_host_arrays_hold_by_then():
    tree = worked_tree()
    start = aceops.runtime_statistics()
    ops = aceops.ace_operators(0.63, tree, 2, (2, 4))
    theta, phi, _ = aceops.plane_wave_nodes(2)
    flags = np.ones(14, np.int32)
    fmm = aceops.fmm_operators(0.63, tree, 3, 2, theta, phi, (flags, flags))
    # The host's arrays change after the set-ups: the releases keep their own.
    tree.first_box[:] = 1
    tree.last_box[:] = 0
    flags[:] = 0
    ops.close()
    fmm.close()
    end = aceops.runtime_statistics()
    assert end["live_blocks"] == start["live_blocks"]
    assert end["refused_releases"] == start["refused_releases"]
