"""The records of include/aceops/aceops.h as ctypes structures.

Byte for byte the C header's layout (a test holds every offset to the
header's own ACEOPS_AT lines); the bytes a host owns are padding here.
Descriptors: element (i_1..i_r) lies at base + sum (i_d - lower_d) * stride_d.
"""
import ctypes

import numpy as np

_c_int32 = ctypes.c_int32
_c_int64 = ctypes.c_int64


class ArrayDimension(ctypes.Structure):
    _fields_ = [("extent", _c_int64), ("stride", _c_int64), ("lower", _c_int64)]


def _descriptor(rank):
    class ArrayDescriptor(ctypes.Structure):
        _fields_ = [
            ("base", ctypes.c_void_p),
            ("element_length", _c_int64),
            ("offset", _c_int64),
            ("flags", ctypes.c_uint64),
            ("rank", _c_int64),
            ("reserved", _c_int64),
            ("dim", ArrayDimension * rank),
        ]

    ArrayDescriptor.__name__ = ArrayDescriptor.__qualname__ = "ArrayDescriptor%d" % rank
    return ArrayDescriptor


ArrayDescriptor1 = _descriptor(1)
ArrayDescriptor2 = _descriptor(2)
ArrayDescriptor3 = _descriptor(3)


def _padding(size):
    return ctypes.c_ubyte * size


class TreeGeometry(ctypes.Structure):
    _fields_ = [
        ("host_bytes_0", _padding(48)),
        ("box_edge", ctypes.c_double),
        ("host_bytes_56", _padding(4)),
        ("finest_level", _c_int32),
        ("host_bytes_64", _padding(344)),
        ("box_coordinates", ArrayDescriptor2),
        ("host_bytes_504", _padding(360)),
        ("near_width", _c_int32),
        ("host_bytes_868", _padding(4)),
    ]


class BoxRanges(ctypes.Structure):
    _fields_ = [
        ("root_level", _c_int32),
        ("host_bytes_4", _padding(12)),
        ("first_box", ArrayDescriptor1),
        ("last_box", ArrayDescriptor1),
        ("first_descendant", ArrayDescriptor2),
        ("last_descendant", ArrayDescriptor2),
        ("coordinate_row", ArrayDescriptor1),
        ("first_item_a", ArrayDescriptor1),
        ("last_item_a", ArrayDescriptor1),
        ("first_item_b", ArrayDescriptor1),
        ("last_item_b", ArrayDescriptor1),
        ("host_bytes_712", _padding(256)),
        ("pair_boxes", ArrayDescriptor2),
        ("first_pair", ArrayDescriptor1),
        ("last_pair", ArrayDescriptor1),
    ]


class LevelTable(ctypes.Structure):
    _fields_ = [
        ("host_bytes_0", _padding(4)),
        ("fmm_level", _c_int32),
        ("enabled", _c_int32),
        ("host_bytes_12", _padding(8)),
        ("theta_count", _c_int32),
        ("theta", ArrayDescriptor1),
        ("phi_count", _c_int32),
        ("host_bytes_100", _padding(4)),
        ("phi", ArrayDescriptor1),
        ("direction_count", ArrayDescriptor1),
        ("host_bytes_248", _padding(960)),
        ("wave_flag_1", ArrayDescriptor1),
        ("wave_flag_2", ArrayDescriptor1),
        ("wave_flag_3", ArrayDescriptor1),
        ("wave_flag_4", ArrayDescriptor1),
    ]


class FmmSettings(ctypes.Structure):
    _fields_ = [
        ("host_bytes_0", _padding(8)),
        ("enabled", _c_int32),
        ("order", _c_int32),
        ("term_count", _c_int32),
    ]


class OperatorBlock(ctypes.Structure):
    _fields_ = [("op", ArrayDescriptor3)]


class BoxExpansion(ctypes.Structure):
    _fields_ = [("part1", ArrayDescriptor1), ("part2", ArrayDescriptor1), ("part3", ArrayDescriptor1)]


BoxWaves = type("BoxWaves", (ctypes.Structure,), {"_fields_": BoxExpansion._fields_})


class AceOperators(ctypes.Structure):
    _fields_ = [
        ("first_level", _c_int32),
        ("last_level", _c_int32),
        ("enabled", _c_int32),
        ("order", _c_int32),
        ("term_count", _c_int32),
        ("host_bytes_20", _padding(4)),
        ("translations", ArrayDescriptor1),
        ("host_bytes_96", _padding(864)),
        ("upward_shifts", ArrayDescriptor1),
        ("downward_shifts", ArrayDescriptor1),
        ("outgoing_a", ArrayDescriptor1),
        ("incoming_a", ArrayDescriptor1),
        ("outgoing_b", ArrayDescriptor1),
        ("incoming_b", ArrayDescriptor1),
        ("has_outgoing_a", ArrayDescriptor1),
        ("has_incoming_a", ArrayDescriptor1),
        ("has_outgoing_b", ArrayDescriptor1),
        ("has_incoming_b", ArrayDescriptor1),
    ]


class FmmOperators(ctypes.Structure):
    _fields_ = [
        ("ace_to_wave", ArrayDescriptor3),
        ("wave_to_ace", ArrayDescriptor3),
        ("unit_r", ArrayDescriptor2),
        ("unit_x", ArrayDescriptor2),
        ("unit_theta", ArrayDescriptor2),
        ("unit_y", ArrayDescriptor2),
        ("unit_phi", ArrayDescriptor2),
        ("unit_z", ArrayDescriptor2),
        ("waves_1", ArrayDescriptor1),
        ("waves_2", ArrayDescriptor1),
        ("waves_3", ArrayDescriptor1),
        ("waves_4", ArrayDescriptor1),
    ]


ALLOCATED = 0x1  # bit 0 of a descriptor's flags word


def describe(descriptor, array, lowers):
    """Points `descriptor` at numpy `array` in place, index 0 of dimension d
    being index lowers[d]: its own address, element length and byte strides
    (a stride of 0 repeats an element, as a Fortran host's by-box child table
    does along the level)."""
    descriptor.base = array.ctypes.data  # numpy gives an empty array an address too
    descriptor.element_length = array.itemsize
    descriptor.offset = 0
    descriptor.flags = 0
    descriptor.rank = array.ndim
    for d, (extent, stride, lower) in enumerate(zip(array.shape, array.strides, lowers)):
        descriptor.dim[d].extent = extent
        descriptor.dim[d].stride = stride
        descriptor.dim[d].lower = lower


def element_address(descriptor, *index):
    """The address of element `index` (the record's own index values)."""
    address = descriptor.base
    for d, i in enumerate(index):
        address += (int(i) - descriptor.dim[d].lower) * descriptor.dim[d].stride
    return address


def extents(descriptor):
    return tuple(descriptor.dim[d].extent for d in range(descriptor.rank))


def lowers(descriptor):
    return tuple(descriptor.dim[d].lower for d in range(descriptor.rank))


def bytes_held(descriptor):
    """The bytes of an allocated component's elements."""
    if not descriptor.flags & ALLOCATED:
        return 0
    return int(np.prod(extents(descriptor), dtype=np.int64)) * descriptor.element_length
