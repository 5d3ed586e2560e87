"""Operator sets: the library's set-up into records Python owns, numpy views
of every stored array, and release through the library.

Views and freed memory: every view holds the set's storage. close() (or the
end of a `with` block) releases through the library at once when no view of
the set is left, and otherwise when the last view goes; until then the
storage stays allocated, so no Python program can read freed memory through
a view. A closed set makes no new views.
"""
import ctypes
import weakref

import numpy as np

from . import _library
from . import _records as r
from . import layout
from .tree import BOX_LOWER, LEVEL_LOWER

COMPLEX = np.dtype(np.complex64)  # complex*8: real, then imaginary part, each a float
REAL = np.dtype(np.float32)
FLAG = np.dtype(np.int32)


class _Storage:
    """One set-up's records. When the last reference goes (the set's own,
    and every view's), the finaliser releases them through the library."""

    def __init__(self, release, ops, records):
        self.ops = ops  # the operator record, among the records release takes
        self.records = records
        self._finaliser = weakref.finalize(self, release, *records)


class _Memory:
    """The buffer of one view: library memory at `address`, and the storage
    that keeps it allocated."""

    def __init__(self, storage, address, shape, strides, dtype, writable):
        self.storage = storage
        self.__array_interface__ = {
            "version": 3, "shape": tuple(shape), "strides": tuple(strides),
            "typestr": dtype.str, "data": (address, not writable)}


def _view(storage, descriptor, dtype, writable=False):
    """A numpy view of an allocated component, index 0 at its lower bounds."""
    if descriptor.element_length != dtype.itemsize or not descriptor.flags & r.ALLOCATED:
        raise RuntimeError("aceops: a component is not what its descriptor should say "
                           "(element length %d, flags %#x)" % (descriptor.element_length,
                                                               descriptor.flags))
    rank = descriptor.rank
    return np.asarray(_Memory(storage, descriptor.base, r.extents(descriptor),
                              [descriptor.dim[d].stride for d in range(rank)], dtype, writable))


def _elements(descriptor, element_type):
    """The elements of a rank-1 array of records (OperatorBlock, BoxExpansion,
    BoxWaves), by their index: {index: ctypes element}."""
    lower, extent = descriptor.dim[0].lower, descriptor.dim[0].extent
    return {lower + i: element_type.from_address(r.element_address(descriptor, lower + i))
            for i in range(extent)}


class _Closable:
    def __init__(self, storage):
        self._storage = storage
        self._released = weakref.ref(storage)
        self._cache = {}

    def _live(self):
        if self._storage is None:
            raise ValueError("aceops: %s is closed: it makes no new views; keep the views you "
                             "need before closing it" % type(self).__name__)
        return self._storage

    def _cached(self, key, make):
        if key not in self._cache:
            self._cache[key] = make(self._live())
        return self._cache[key]

    def close(self):
        """Release through the library now, or, while views of this set are
        alive, when the last of them goes. Closing twice does nothing."""
        self._storage = None
        self._cache = {}

    @property
    def closed(self):
        return self._storage is None

    @property
    def released(self):
        """Whether the library has released the storage (closed and no view left)."""
        return self._released() is None

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()


class BoxStore:
    """One per-box store of an operator set, over the box numbers `boxes`:
    `flags` the library's int32 flags (a read-only view: release frees by
    them), `present` the same as booleans; part(b, which) a writable view of
    part `which` (1..3) of box b's element, which exists only where present.
    read/write copy one part of many boxes at once."""

    def __init__(self, owner, name, elements, flags, element_type, length):
        self.name = name
        self._owner = owner
        self._elements = elements
        self._flags = flags
        self._element_type = element_type
        self.length = length  # entries of each part

    @property
    def flags(self):
        return self._owner._cached((self.name, "flags"), lambda s: _view(s, self._flags(), FLAG))

    @property
    def boxes(self):
        d = self._flags()
        return np.arange(d.dim[0].lower, d.dim[0].lower + d.dim[0].extent)

    @property
    def present(self):
        return self.flags == 1

    def _part_descriptor(self, box, which):
        flags = self._flags()
        lower, extent = flags.dim[0].lower, flags.dim[0].extent
        if not lower <= box < lower + extent or self.flags[box - lower] != 1:
            raise KeyError("aceops: box %d has no element of %s (boxes %d..%d; present where "
                           "the flag is 1)" % (box, self.name, lower, lower + extent - 1))
        element = self._element_type.from_address(r.element_address(self._elements(), box))
        return getattr(element, "part%d" % which)

    def part(self, box, which=1):
        """Part `which` (1..3) of box `box`'s element, a writable complex64 view."""
        return self._owner._cached((self.name, box, which), lambda s: _view(
            s, self._part_descriptor(box, which), COMPLEX, writable=True))

    def read(self, boxes, which=1):
        """Part `which` of each of `boxes` (all present), as a complex64 array
        (len(boxes), length): a copy."""
        self._owner._live()
        out = np.empty((len(boxes), self.length), dtype=COMPLEX)
        row = self.length * COMPLEX.itemsize
        for i, box in enumerate(np.asarray(boxes).tolist()):
            ctypes.memmove(out.ctypes.data + i * row, self._part_descriptor(box, which).base, row)
        return out

    def write(self, boxes, values, which=1):
        """Stores values (len(boxes), length), rounded to complex64, into part
        `which` of each of `boxes` (all present)."""
        self._owner._live()
        values = np.ascontiguousarray(values, dtype=COMPLEX).reshape(len(boxes), self.length)
        row = self.length * COMPLEX.itemsize
        for i, box in enumerate(np.asarray(boxes).tolist()):
            ctypes.memmove(self._part_descriptor(box, which).base, values.ctypes.data + i * row,
                           row)

    def __repr__(self):
        return "<aceops store %s: boxes %d..%d, %d present>" % (
            self.name, self.boxes[0] if len(self.boxes) else 0,
            self.boxes[-1] if len(self.boxes) else -1, int(self.present.sum()))


class _LevelBlocks:
    """A read-only mapping level -> numpy view of that level's block."""

    def __init__(self, owner, name, levels):
        self._owner, self._name, self._levels = owner, name, levels

    def __getitem__(self, level):
        if level not in self._levels:
            raise KeyError("aceops: %s has levels %s, not %r" % (
                self._name, "%d..%d" % (self._levels[0], self._levels[-1]) if self._levels
                else "none", level))
        return self._owner._cached((self._name, level), lambda s: _view(
            s, _elements(getattr(s.ops, self._name), r.OperatorBlock)[level].op, COMPLEX))

    def keys(self):
        return list(self._levels)

    def __iter__(self):
        return iter(self._levels)

    def __len__(self):
        return len(self._levels)

    def items(self):
        return [(level, self[level]) for level in self._levels]


def _text(method):
    raw = method.encode("ascii") if isinstance(method, str) else bytes(method)
    if len(raw.rstrip(b" ")) > 10:
        raise ValueError("aceops: method %r has characters after the tenth, which the library "
                         "never reads (cut to ten it could turn into the keyword); give 'TRELK' "
                         "or ''" % (method,))
    return ctypes.create_string_buffer(raw[:10].ljust(10, b" "), 11)


def _release_copy(tree):
    """A BoxRanges with private copies of what a release reads (first_box and
    last_box), so that the release frees what the set-up built whatever the
    host's arrays hold by then."""
    record = r.BoxRanges()
    kept = [np.array(tree.first_box, dtype=np.int32), np.array(tree.last_box, dtype=np.int32)]
    r.describe(record.first_box, kept[0], (LEVEL_LOWER,))
    r.describe(record.last_box, kept[1], (LEVEL_LOWER,))
    return record, kept


def _ace_release(tree_record, ops, kept):
    _library.library.ACE_ALGORITHM_3_1(ctypes.byref(tree_record), ctypes.byref(ops))


class AceOperatorSet(_Closable):
    """ACE operators of levels first..last for one tree, set up by
    ACE_ALGORITHM_1 (ace_operators). Views, each zero-copy over the library's
    own bytes (complex64, first index fastest, numpy index = record index -
    lower bound):

    translations[l]   (T, T, K): translations(l)%op(i, m, t); i the term of the
                      receiving (local) expansion, m of the partner's (outgoing)
                      one, t the offset number (1..V, at index t - 1) or, on a
                      pair-list level, the pair number (first_pair(l) at 0);
                      see translation(l, ...) and third_index(l)
    upward_shifts[l], downward_shifts[l]   (T, T, 8), parent levels
                      first..last - 1; the third index is the child octant
    outgoing_a, incoming_a, outgoing_b, incoming_b   BoxStore over the box
                      range first_box(first)..last_box(last), parts of T terms
    terms             (T, 3): the multi-index of each packed position (row p - 1)

    Term positions, offsets and octants: aceops.layout and docs/records.md.
    Units: k in the inverse of the tree's length unit; a translation entry of
    total order n scales as length^-(n+1)."""

    def __init__(self, k, tree, order, levels, near_width, method, check):
        first, last = (int(v) for v in levels)
        self.k, self.tree, self.order = float(k), tree, int(order)
        self.first_level, self.last_level = first, last
        self.near_width = tree.near_width if near_width is None else int(near_width)
        self.method = method
        geometry = r.TreeGeometry.from_buffer_copy(tree.geometry)
        geometry.near_width = self.near_width
        ops = r.AceOperators(first_level=first, last_level=last, enabled=1, order=self.order)
        wavenumber = ctypes.c_double(self.k)
        text = _text(method)
        _library.call("ACE_ALGORITHM_1", ctypes.byref(wavenumber), ctypes.byref(geometry),
                      ctypes.byref(tree.record), ctypes.byref(ops), text, check=check)
        release_tree, kept = _release_copy(tree)
        super().__init__(_Storage(_ace_release, ops, (release_tree, ops, kept)))
        self.record = ops
        self.term_count = ops.term_count
        self.terms = layout.term_layout(self.order)
        self._pair_list = {l: self._reads_pairs(l) for l in range(first, last + 1)}
        self.translations = _LevelBlocks(self, "translations", list(range(first, last + 1)))
        self.upward_shifts = _LevelBlocks(self, "upward_shifts", list(range(first, last)))
        self.downward_shifts = _LevelBlocks(self, "downward_shifts", list(range(first, last)))
        for name in ("outgoing_a", "incoming_a", "outgoing_b", "incoming_b"):
            setattr(self, name, BoxStore(
                self, name, lambda name=name: getattr(self._live().ops, name),
                lambda name=name: getattr(self._live().ops, "has_" + name),
                r.BoxExpansion, self.term_count))
        self.nbytes = self._count_bytes()

    def _reads_pairs(self, level):
        is_keyword = _text(self.method).raw[:10] == b"TRELK     "
        return level == self.tree.root_level + 2 or (is_keyword and level == self.first_level)

    def is_pair_list(self, level):
        """Whether `level` translates by pair number (else by offset number)."""
        return self._pair_list[level]

    def third_index(self, level):
        """The record's range of the third index of translations[level]: the
        offset numbers 1..V, or the pair numbers first_pair..last_pair."""
        d = _elements(self._live().ops.translations, r.OperatorBlock)[level].op
        return d.dim[2].lower, d.dim[2].lower + d.dim[2].extent - 1

    def translation(self, level, pair=None, offset=None):
        """The (T, T) slice of translations[level] for a pair number (pair-list
        level) or a grid offset (x, y, z), receiving minus partner (offset
        level)."""
        block = self.translations[level]
        if self.is_pair_list(level):
            if pair is None:
                raise ValueError("aceops: level %d lists its pairs: give pair=" % level)
            return block[:, :, pair - self.third_index(level)[0]]
        if offset is None:
            raise ValueError("aceops: level %d translates by offset: give offset=(x, y, z)" % level)
        number = int(layout.offset_number(offset, self.near_width))
        if number == 0:
            raise ValueError("aceops: %r is no offset of an offset level of near width %d"
                             % (tuple(offset), self.near_width))
        return block[:, :, number - 1]

    def _count_bytes(self):
        ops = self.record
        total = 0
        for name in ("translations", "upward_shifts", "downward_shifts"):
            d = getattr(ops, name)
            total += r.bytes_held(d)
            for element in _elements(d, r.OperatorBlock).values():
                total += r.bytes_held(element.op)
        for name in ("outgoing_a", "incoming_a", "outgoing_b", "incoming_b"):
            total += r.bytes_held(getattr(ops, name)) + r.bytes_held(getattr(ops, "has_" + name))
            store = getattr(self, name)
            total += int(store.present.sum()) * 3 * self.term_count * COMPLEX.itemsize
        return total

    def __repr__(self):
        state = "released" if self.released else "closed, held by views" if self.closed \
            else "open"
        return ("<aceops.AceOperatorSet: P = %d (term count %d), levels %d..%d, near width %d, "
                "k = %g, %.1f MiB, %s>" % (self.order, self.term_count, self.first_level,
                                           self.last_level, self.near_width, self.k,
                                           self.nbytes / 2 ** 20, state))


def ace_operators(k, tree, order, levels, near_width=None, method="", check=True):
    """Sets up the ACE operators of `levels` = (first, last), both included,
    of order P = `order` for `tree` (an aceops.Tree), wavenumber k (real, in
    the inverse of the tree's length unit), near width M (default the
    tree's). method 'TRELK' makes the first level list its pairs too.

    With check (the default) the library's own checks run first on these
    records, in a forked child: records it refuses raise aceops.InputError
    with its one line, and nothing is set up. Returns an AceOperatorSet; use
    it in a `with` block or close() it."""
    return AceOperatorSet(k, tree, order, levels, near_width, method, check)


def _fmm_release(tree_record, level, settings, ops, kept):
    _library.library.FMM_ACE_ALGORITHM_3(ctypes.byref(tree_record), ctypes.byref(level),
                                         ctypes.byref(settings), ctypes.byref(ops))


def plane_wave_nodes(degree, theta_count=None, phi_count=None):
    """Nodes of a plane-wave level for a translation of degree L: theta_count
    (default L + 1) Gauss-Legendre polar angles (ascending, radians from +z),
    phi_count (default twice as many) uniform azimuths 2 pi j / phi_count
    (from +x towards +y) and the polar weights (of cos theta, summing to 2).
    Returns (theta, phi, polar_weight)."""
    theta_count = degree + 1 if theta_count is None else int(theta_count)
    phi_count = 2 * theta_count if phi_count is None else int(phi_count)
    x, weight = np.polynomial.legendre.leggauss(theta_count)
    phi = 2 * np.pi * np.arange(phi_count) / phi_count
    return np.arccos(x[::-1]), phi, weight[::-1]


class FmmOperatorSet(_Closable):
    """The FMM-ACE tables of one level, set up by FMM_ACE_ALGORITHM_1
    (fmm_operators). Directions d run over -1..N + 2 (N = len(theta) x
    len(phi) regular ones, d = (i - 1) len(phi) + j for theta i and phi j;
    -1, 0 and N + 1, N + 2 the poles, which are no quadrature nodes); in
    every view direction d is at index d + 1. Zero-copy views:

    ace_to_wave       (E, T, 8) complex64: (direction, term, child octant)
    wave_to_ace       (T, E, 8) complex64: (term, direction, child octant)
    unit_r, unit_theta, unit_phi   (E, 3) float32: the frame's unit vectors
    unit_x, unit_y, unit_z         (E, 3) float32: the Cartesian axes in it
    waves_1..waves_4  BoxStore over the boxes of the level, parts of E entries

    E = N + 4, T the term count. The tables expect a child's coefficients
    normalised by the multi-factorial, M_alpha |alpha|!/alpha!
    (docs/method.md, the hybrid level)."""

    def __init__(self, k, tree, level, order, theta, phi, wave_flags, check):
        self.k, self.tree, self.level, self.order = float(k), tree, int(level), int(order)
        self.theta = theta if isinstance(theta, np.ndarray) else np.asarray(theta, np.float64)
        self.phi = phi if isinstance(phi, np.ndarray) else np.asarray(phi, np.float64)
        self.direction_count = len(self.theta) * len(self.phi)
        self.term_count = layout.term_count(self.order)
        boxes = tree.box_count
        self.direction_counts = np.zeros(max(tree.levels, self.level + 1), dtype=np.int32)
        self.direction_counts[self.level] = self.direction_count
        flags = list(wave_flags or ())
        self.wave_flags = [flags[i] if i < len(flags) and flags[i] is not None
                           else np.zeros(boxes, dtype=np.int32) for i in range(4)]
        self.wave_flags = [f if isinstance(f, np.ndarray) else np.asarray(f, np.int32)
                           for f in self.wave_flags]
        table = r.LevelTable(fmm_level=self.level, enabled=1, theta_count=len(self.theta),
                             phi_count=len(self.phi))
        r.describe(table.theta, self.theta, (1,))
        r.describe(table.phi, self.phi, (1,))
        r.describe(table.direction_count, self.direction_counts, (LEVEL_LOWER,))
        for i, f in enumerate(self.wave_flags):
            r.describe(getattr(table, "wave_flag_%d" % (i + 1)), f, (BOX_LOWER,))
        settings = r.FmmSettings(enabled=1, order=self.order, term_count=self.term_count)
        ops = r.FmmOperators()
        wavenumber = ctypes.c_double(self.k)
        _library.call("FMM_ACE_ALGORITHM_1", ctypes.byref(wavenumber),
                      ctypes.byref(tree.geometry), ctypes.byref(tree.record),
                      ctypes.byref(table), ctypes.byref(settings), ctypes.byref(ops), check=check)
        # The release reads the level, the box run and the flags: its own copies.
        release_tree, kept = _release_copy(tree)
        release_table = r.LevelTable(fmm_level=self.level, enabled=1)
        for i, f in enumerate(self.wave_flags):
            copy = np.array(f, dtype=f.dtype)
            kept.append(copy)
            r.describe(getattr(release_table, "wave_flag_%d" % (i + 1)), copy, (BOX_LOWER,))
        super().__init__(_Storage(_fmm_release, ops, (release_tree, release_table, settings, ops,
                                                      kept)))
        self.record = ops
        self.table = table
        first, last = int(tree.first_box[self.level]), int(tree.last_box[self.level])
        e = self.direction_count + 4
        for i in range(4):
            name = "waves_%d" % (i + 1)
            setattr(self, name, _WaveStore(self, name, i, first, last, e))
        self.nbytes = self._count_bytes()

    def _table(self, name, dtype):
        return self._cached(name, lambda s: _view(s, getattr(s.ops, name), dtype))

    ace_to_wave = property(lambda self: self._table("ace_to_wave", COMPLEX))
    wave_to_ace = property(lambda self: self._table("wave_to_ace", COMPLEX))
    unit_r = property(lambda self: self._table("unit_r", REAL))
    unit_theta = property(lambda self: self._table("unit_theta", REAL))
    unit_phi = property(lambda self: self._table("unit_phi", REAL))
    unit_x = property(lambda self: self._table("unit_x", REAL))
    unit_y = property(lambda self: self._table("unit_y", REAL))
    unit_z = property(lambda self: self._table("unit_z", REAL))

    def _count_bytes(self):
        ops = self.record
        total = sum(r.bytes_held(getattr(ops, name)) for name in (
            "ace_to_wave", "wave_to_ace", "unit_r", "unit_x", "unit_theta", "unit_y", "unit_phi",
            "unit_z", "waves_1", "waves_2", "waves_3", "waves_4"))
        e = self.direction_count + 4
        for i in range(4):
            total += int(getattr(self, "waves_%d" % (i + 1)).present.sum()) * 3 * e * 8
        return total

    def __repr__(self):
        state = "released" if self.released else "closed, held by views" if self.closed \
            else "open"
        return ("<aceops.FmmOperatorSet: level %d, P = %d (term count %d), %d directions (%d x %d,"
                " %d with the poles), k = %g, %.1f MiB, %s>" % (
                    self.level, self.order, self.term_count, self.direction_count,
                    len(self.theta), len(self.phi), self.direction_count + 4, self.k,
                    self.nbytes / 2 ** 20, state))


class _WaveStore(BoxStore):
    """waves_k of an FMM set: the flags are the host's wave_flag_k (the
    set's copy), the boxes those of the FMM level."""

    def __init__(self, owner, name, index, first, last, length):
        self._index, self._first, self._last = index, first, last
        super().__init__(owner, name, lambda: getattr(owner._live().ops, name), None,
                         r.BoxWaves, length)

    @property
    def flags(self):
        copy = self._owner._live().records[4][2 + self._index]
        return copy[self._first - BOX_LOWER:self._last - BOX_LOWER + 1]

    @property
    def boxes(self):
        return np.arange(self._first, self._last + 1)

    def _part_descriptor(self, box, which):
        if not self._first <= box <= self._last or self.flags[box - self._first] != 1:
            raise KeyError("aceops: box %d has no element of %s (boxes %d..%d; present where "
                           "wave_flag is exactly 1)" % (box, self.name, self._first, self._last))
        element = r.BoxWaves.from_address(r.element_address(self._elements(), box))
        return getattr(element, "part%d" % which)


def fmm_operators(k, tree, level, order, theta, phi, wave_flags=None, check=True):
    """Sets up the FMM-ACE tables of `level` (the hybrid level h) for `tree`:
    plane-wave directions from the polar angles `theta` and azimuths `phi`
    (radians; float64), octant tables of order P = `order` (the term count is
    T(P)), and the per-box stores waves_1..waves_4 of the boxes whose
    wave_flags[i] (by box from 1, int32) is exactly 1. plane_wave_nodes(L)
    gives nodes for a translation of degree L. With check (the default) the
    library's checks run first, in a forked child (aceops.InputError).
    Returns an FmmOperatorSet; use it in a `with` block or close() it."""
    return FmmOperatorSet(k, tree, level, order, theta, phi, wave_flags, check)
