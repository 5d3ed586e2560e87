"""Every stored array as a numpy view over the library's own bytes: each view
against reads through its descriptor, and values against independent
references (G from its formula, the figures of docs/records.md)."""
import ctypes

import numpy as np
import pytest

import aceops
from aceops import _records
from conftest import worked_tree

K = 0.63


def descriptor_bytes(descriptor, index, length):
    """The bytes of element `index` (the record's own index values), read
    through the descriptor: base + sum (i - lower) * stride."""
    return ctypes.string_at(_records.element_address(descriptor, *index), length)


def sample_indices(view, lowers):
    """The first, the last and a few inner elements, as (numpy index, record index)."""
    shape = np.array(view.shape)
    picks = {tuple(np.zeros_like(shape)), tuple(shape - 1)}
    rng = np.random.default_rng(3)
    picks.update(tuple(rng.integers(0, shape)) for _ in range(6))
    return [(p, tuple(int(i) + lower for i, lower in zip(p, lowers))) for p in sorted(picks)]


def assert_view_is_the_component(view, descriptor):
    assert view.__array_interface__["data"][0] == descriptor.base
    assert view.shape == _records.extents(descriptor)
    assert view.strides == tuple(descriptor.dim[d].stride for d in range(descriptor.rank))
    for at, index in sample_indices(view, _records.lowers(descriptor)):
        assert view[at].tobytes() == descriptor_bytes(descriptor, index, view.itemsize), index


@pytest.fixture(scope="module")
def operator_sets():
    tree = worked_tree()
    theta, phi, _ = aceops.plane_wave_nodes(3)
    flags = [np.array([1 if b % 2 else 2 for b in range(1, 15)], np.int32),
             np.ones(14, np.int32), None, np.zeros(14, np.int32)]
    with aceops.ace_operators(K, tree, 2, (2, 4)) as ace, \
            aceops.fmm_operators(K, tree, 3, 2, theta, phi, flags) as fmm:
        yield tree, ace, fmm


def blocks(ops, name):
    return _records_of(ops.record, name)


def _records_of(record, name):
    d = getattr(record, name)
    return {d.dim[0].lower + i: _records.OperatorBlock.from_address(
        _records.element_address(d, d.dim[0].lower + i)).op for i in range(d.dim[0].extent)}


def test_every_operator_block_is_a_view_of_its_component(operator_sets):
    _, ace, _ = operator_sets
    for name in ("translations", "upward_shifts", "downward_shifts"):
        components = _records_of(ace.record, name)
        assert sorted(components) == sorted(getattr(ace, name).keys())
        for level, descriptor in components.items():
            view = getattr(ace, name)[level]
            assert view.dtype == np.complex64 and view.flags.f_contiguous
            assert_view_is_the_component(view, descriptor)


def test_every_store_and_flag_array_is_a_view_of_its_component(operator_sets):
    _, ace, fmm = operator_sets
    for name in ("outgoing_a", "incoming_a", "outgoing_b", "incoming_b"):
        store = getattr(ace, name)
        flags = getattr(ace.record, "has_" + name)
        assert_view_is_the_component(store.flags, flags)
        assert store.boxes.tolist() == list(range(1, 15))
        elements = getattr(ace.record, name)
        for box in store.boxes[store.present]:
            element = _records.BoxExpansion.from_address(_records.element_address(elements, box))
            for which in (1, 2, 3):
                assert_view_is_the_component(store.part(box, which),
                                             getattr(element, "part%d" % which))
    for i in range(4):
        store = getattr(fmm, "waves_%d" % (i + 1))
        elements = getattr(fmm.record, "waves_%d" % (i + 1))
        for box in store.boxes[store.present]:
            element = _records.BoxWaves.from_address(_records.element_address(elements, box))
            assert_view_is_the_component(store.part(box, 2), element.part2)


def test_every_plane_wave_table_is_a_view_of_its_component(operator_sets):
    _, _, fmm = operator_sets
    for name, dtype in (("ace_to_wave", np.complex64), ("wave_to_ace", np.complex64),
                        ("unit_r", np.float32), ("unit_theta", np.float32),
                        ("unit_phi", np.float32), ("unit_x", np.float32), ("unit_y", np.float32),
                        ("unit_z", np.float32)):
        view = getattr(fmm, name)
        assert view.dtype == dtype
        assert_view_is_the_component(view, getattr(fmm.record, name))


def test_the_stores_hold_the_worked_trees_selection(operator_sets):
    _, ace, fmm = operator_sets
    present = {name: (getattr(ace, name).boxes[getattr(ace, name).present]).tolist()
               for name in ("outgoing_a", "outgoing_b", "incoming_a", "incoming_b")}
    assert present == {"outgoing_a": [1, 3, 7, 8], "outgoing_b": [2, 6, 13],
                       "incoming_a": [2, 5, 6, 9, 10, 11, 12, 13, 14],
                       "incoming_b": [1, 3, 4, 7, 8, 9, 10, 11]}
    # Wave flags count when exactly 1: odd boxes of level 3 (3..6) in waves_1.
    assert fmm.waves_1.boxes[fmm.waves_1.present].tolist() == [3, 5]
    assert fmm.waves_2.boxes[fmm.waves_2.present].tolist() == [3, 4, 5, 6]
    assert not fmm.waves_3.present.any() and not fmm.waves_4.present.any()
    assert fmm.waves_1.part(3).shape == (fmm.direction_count + 4,)
    assert not fmm.waves_1.part(3).any()
    with pytest.raises(KeyError, match="box 4 has no element of waves_1"):
        fmm.waves_1.part(4)


def green(r, k):
    d = np.linalg.norm(r)
    return np.exp(-1j * k * d) / (4 * np.pi * d)


def test_translation_entry_one_one_is_green_at_the_translation_vector(operator_sets):
    tree, ace, _ = operator_sets
    # Level 2 lists its pairs (root level 0): pair 1 joins box 1 at (0, 0, 0)
    # and box 2 at (3, 0, 0), R = (0 - 3) x the level edge 4.
    assert ace.is_pair_list(2) and ace.third_index(2) == (1, 2)
    entry = ace.translation(2, pair=1)[0, 0]
    assert entry == pytest.approx(green(np.array([-12.0, 0, 0]), K), rel=1e-6)
    # Offset levels: the slice of offset (x, y, z) holds G((x, y, z) e).
    assert ace.third_index(3) == (1, 316)
    for offset in [(2, 0, 0), (-3, 1, 2), (0, 0, -2)]:
        entry = ace.translation(3, offset=offset)[0, 0]
        assert entry == pytest.approx(green(2.0 * np.array(offset), K), rel=1e-6), offset
        assert ace.translations[3][0, 0, aceops.offset_number(offset, 1) - 1] == entry


def test_shift_entries_at_order_two(operator_sets):
    _, ace, _ = operator_sets
    up, down = ace.upward_shifts[3], ace.downward_shifts[3]
    h = 1.0  # child edge at parent level 3 (box edge 1, finest level 4)
    for o in range(8):
        r = aceops.layout.child_offset(o, h)
        # (position, position) from 1 -> value; positions 1, 4, 9, 10 hold
        # (0,0,0), (1,0,0), (1,1,0), (2,0,0).
        expected_up = {(9, 4): -r[1] / 2, (10, 4): -r[0], (10, 1): r[0] ** 2 / 2, (4, 1): -r[0],
                       (1, 4): 0.0, (1, 1): 1.0}
        expected_down = {(1, 9): r[0] * r[1], (1, 10): r[0] ** 2 / 2, (4, 9): r[1],
                         (1, 4): r[0], (4, 1): 0.0, (9, 9): 1.0}
        for (i, m), value in expected_up.items():
            assert up[i - 1, m - 1, o] == pytest.approx(value, abs=1e-7), (o, i, m)
        for (i, m), value in expected_down.items():
            assert down[i - 1, m - 1, o] == pytest.approx(value, abs=1e-7), (o, i, m)
    assert not up.imag.any() and not down.imag.any()


def test_octant_tables_of_the_worked_example():
    # P = 2, k = 2, box edge pi, FMM level = finest level (h = pi/2), octant 7.
    tree = worked_tree()
    tree.geometry.box_edge = np.pi
    tree.geometry.finest_level = 3
    theta, phi, _ = aceops.plane_wave_nodes(3)
    with aceops.fmm_operators(2.0, tree, 3, 2, theta, phi) as fmm:
        n = fmm.direction_count
        tables = {  # direction: ace_to_wave(d, 1.., 7), wave_to_ace(1.., d, 7)
            -1: ([1j, 2, 0, 0, -4j, 0, 0, 0, 0, 0], [-1j, -2, 0, 0, 4j, 0, 0, 0, 0, 0]),
            n + 1: ([-1j, 2, 0, 0, 4j], [1j, -2, 0, 0, -4j])}
        tables[0], tables[n + 2] = tables[-1], tables[n + 1]
        for d, (to_wave, to_ace) in tables.items():
            assert np.allclose(fmm.ace_to_wave[d + 1, :len(to_wave), 7], to_wave, atol=1e-6), d
            assert np.allclose(fmm.wave_to_ace[:len(to_ace), d + 1, 7], to_ace, atol=1e-6), d
        # The pole frames are exact; regular directions follow theta and phi.
        assert fmm.unit_r[0].tolist() == [0, 0, 1] and fmm.unit_r[n + 2].tolist() == [0, 0, -1]
        d = 2 * len(phi) + 3  # theta(3), phi(3)
        t, p = theta[2], phi[2]
        assert np.allclose(fmm.unit_r[d + 1], [np.sin(t) * np.cos(p), np.sin(t) * np.sin(p),
                                               np.cos(t)], atol=1e-7)


def test_views_of_operators_are_read_only_and_stores_writable(operator_sets):
    _, ace, fmm = operator_sets
    for view in (ace.translations[2], ace.upward_shifts[2], fmm.ace_to_wave, fmm.unit_r,
                 ace.outgoing_a.flags):
        assert not view.flags.writeable
    part = ace.outgoing_a.part(3)
    assert part.flags.writeable
    part[:] = np.arange(len(part))
    assert ace.outgoing_a.read([3])[0].tolist() == list(range(len(part)))
    ace.outgoing_a.write([3], np.zeros((1, len(part))))
    assert not part.any()


def test_repr_says_order_levels_memory_and_directions(operator_sets):
    _, ace, fmm = operator_sets
    assert repr(ace).startswith("<aceops.AceOperatorSet: P = 2 (term count 10), levels 2..4")
    assert "MiB, open>" in repr(ace)
    assert "32 directions (4 x 8, 36 with the poles)" in repr(fmm)
    # The memory counted is the run time's: what this set allocated.
    stats = aceops.runtime_statistics()
    assert stats is not None and ace.nbytes + fmm.nbytes <= stats["live_bytes"]
    assert ace.nbytes > 10 * 10 * 316 * 8 * 2
