"""The ctypes records lie at the offsets of the C header, which is the single
source of the layouts: every ACEOPS_AT and ACEOPS_SIZE line of
include/aceops/aceops.h is held against the package's structure."""
import ctypes
import os
import re

import pytest

from aceops import _records

HEADER = os.path.join(os.path.dirname(__file__), "..", "..", "include", "aceops", "aceops.h")


def header_lines(kind):
    text = open(HEADER).read()
    if kind == "AT":
        return re.findall(r"^ACEOPS_AT\((\w+), (\w+), (\d+)\);", text, re.M)
    return re.findall(r"^ACEOPS_SIZE\((\w+), (\d+)\);", text, re.M)


def test_the_header_lists_the_layouts():
    assert len(header_lines("AT")) >= 78
    assert len(header_lines("SIZE")) >= 9


@pytest.mark.parametrize("record, field, offset", header_lines("AT"))
def test_field_offsets(record, field, offset):
    assert getattr(getattr(_records, record), field).offset == int(offset)


@pytest.mark.parametrize("record, size", header_lines("SIZE"))
def test_record_sizes(record, size):
    assert ctypes.sizeof(getattr(_records, record)) == int(size)


def test_padding_the_library_never_touches_keeps_the_host_records_whole():
    # Records the header does not size: the last field's end, as the host declares them.
    assert ctypes.sizeof(_records.TreeGeometry) == 872
    assert ctypes.sizeof(_records.BoxRanges) == 1136 + 72
    assert ctypes.sizeof(_records.LevelTable) == 1424 + 72
    assert ctypes.sizeof(_records.FmmSettings) == 20
