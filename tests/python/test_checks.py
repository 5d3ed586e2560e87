"""Bad records raise aceops.InputError carrying the line the library's
checked mode prints for them, and the interpreter goes on. The line each
row expects is the library's own: the same records handed to the entry point
directly under ACEOPS_CHECK=1 end a fresh interpreter with status 65 and that
line on standard error."""
import ctypes
import warnings

import numpy as np
import pytest

import aceops
import broken_records
from aceops import _library, _records
from conftest import run_python, worked_tree

ROWS = [  # function of broken_records, entry point, record field the line names
    ("pair_box_outside_the_box_range", "ACE_ALGORITHM_1", "BoxRanges.pair_boxes"),
    ("pair_range_beyond_the_pair_table", "ACE_ALGORITHM_1", "BoxRanges.pair_boxes"),
    ("box_without_a_parent", "ACE_ALGORITHM_1", "BoxRanges.first_box"),
    ("overlapping_children", "ACE_ALGORITHM_1", "BoxRanges.first_descendant"),
    ("order_above_fifteen", "ACE_ALGORITHM_1", "AceOperators.order"),
    ("level_finer_than_the_finest", "ACE_ALGORITHM_1", "AceOperators.last_level"),
    ("near_width_beyond_sixteen", "ACE_ALGORITHM_1", "TreeGeometry.near_width"),
    ("grid_positions_of_the_wrong_type", "ACE_ALGORITHM_1", "TreeGeometry.box_coordinates"),
    ("wave_flags_shorter_than_the_level", "FMM_ACE_ALGORITHM_1", "LevelTable.wave_flag_1"),
    ("hybrid_level_finer_than_the_finest", "FMM_ACE_ALGORITHM_1", "LevelTable.fmm_level"),
]


def library_line(row):
    """What checked mode says of the row's records, and its exit status."""
    done = run_python("import broken_records\nbroken_records.%s(check=False)\n" % row,
                      ACEOPS_CHECK="1")
    lines = done.stderr.splitlines()
    return done.returncode, lines[-1] if lines else ""


@pytest.mark.parametrize("row, entry_point, field", ROWS)
def test_bad_records_raise_with_the_librarys_line(row, entry_point, field):
    before = aceops.runtime_statistics()
    with pytest.raises(aceops.InputError) as caught:
        getattr(broken_records, row)()
    error = caught.value
    status, line = library_line(row)
    assert status == 65
    assert str(error) == error.line == line
    assert line.startswith("aceops: %s: " % entry_point) and error.entry_point == entry_point
    assert field in line
    assert error.status == 65
    # Nothing was allocated, and the interpreter goes on.
    assert aceops.runtime_statistics() == before
    with aceops.ace_operators(0.63, worked_tree(), 1, (2, 4)) as ops:
        assert ops.term_count == 4


def test_records_that_pass_give_the_same_operators_checked_or_not():
    with broken_records.ace() as checked, broken_records.ace(check=False) as unchecked:
        for level in (2, 3, 4):
            assert checked.translations[level].tobytes() == unchecked.translations[level].tobytes()
        assert np.array_equal(checked.incoming_a.flags, unchecked.incoming_a.flags)


def test_the_method_text_may_not_run_past_ten_characters():
    with pytest.raises(ValueError, match="characters after the tenth"):
        broken_records.ace(method="TRELK     X")
    with broken_records.ace(method="TRELK") as ops:
        assert ops.is_pair_list(2) and ops.third_index(2) == (1, 2)
    with broken_records.ace(levels=(3, 4), method="trelk") as ops:
        assert not ops.is_pair_list(3) and ops.third_index(3) == (1, 316)


def test_the_check_in_the_child_builds_nothing():
    # Records that pass every check but whose operators no machine holds
    # (P = 15, near width 16: 1.4 TB of translations per level, which the run
    # time refuses with status 70): the check returns at once.
    tree = worked_tree()
    geometry = _records.TreeGeometry.from_buffer_copy(tree.geometry)
    geometry.near_width = 16
    ops = _records.AceOperators(first_level=3, last_level=4, enabled=1, order=15)
    k = ctypes.c_double(0.63)
    _library.check_in_child("ACE_ALGORITHM_1", ctypes.byref(k), ctypes.byref(geometry),
                            ctypes.byref(tree.record), ctypes.byref(ops),
                            ctypes.create_string_buffer(b" " * 10, 11))
    assert ops.term_count == 0 and not ops.translations.flags


def test_what_checked_mode_notes_comes_as_a_warning(monkeypatch):
    # The worked tree lists pair (4, 6) of level 3 from one side only.
    monkeypatch.delenv("ACEOPS_CHECK", raising=False)
    with pytest.warns(aceops.Note) as said:
        with aceops.ace_operators(0.63, worked_tree(), 1, (2, 4)):
            pass
    notes = [str(w.message) for w in said if issubclass(w.category, aceops.Note)]
    assert any(note.startswith("aceops: ACE_ALGORITHM_1: BoxRanges.pair_boxes: ")
               and note.endswith("ACEOPS_CHECK_QUIET=mirror silences this note") for note in notes)
    monkeypatch.setenv("ACEOPS_CHECK_QUIET", "mirror,items,pairs,keyword,offsets,order,disabled")
    with warnings.catch_warnings():
        warnings.simplefilter("error", aceops.Note)
        with aceops.ace_operators(0.63, worked_tree(), 1, (2, 4)):
            pass
