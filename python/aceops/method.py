"""The method as a host runs it, in numpy: the field of charged sources at
observers through every stored operator, against the direct sum.

A second implementation beside examples/multilevel_method.c (which `aceops
check` runs), written from docs/method.md step by step and vectorised over boxes and pairs:

  1. outgoing   M_beta = sum_s q_s (-rho_s)^beta / |beta|! of every box of
                level L, and of every leaf above it, that holds sources
  2. upward     M_parent += upward_shifts(l)(:, :, o) M_child, levels L-1..F
  3. plane waves (a hybrid level h = F - 1): samples S = sum_o ace_to_wave(o)
                M~_child with M~ = M |alpha|!/alpha!, the translation
                T_L(k^, X) between the pairs of h, and wave_to_ace back into
                the children's local expansions, weighted by the quadrature
  4. translations  L_b += translations(l)(:, :, t) M_c for every pair (b, c)
                of levels F..L whose partner holds sources
  5. downward   L_child += downward_shifts(l)(:, :, o) L_parent, levels F..L-1
  6. evaluation  u(x) = sum_alpha L_alpha rho^alpha / alpha! at the observers
                of a box of level L (or of a leaf above it), plus what no pair
                carries (the near field, and levels without operators),
                summed directly.

Expansions are computed in double precision and kept between passes in the
library's per-box stores (single precision), as a host keeps them: the
outgoing ones in outgoing_a, the local ones in incoming_a, the samples in
waves_1 (outgoing) and waves_2 (received).
"""
import math
from dataclasses import dataclass, field

import numpy as np

from . import layout
from .operators import ace_operators, fmm_operators, plane_wave_nodes

NONE, DIRECT, OFFSET, PAIR_LIST, HYBRID = "no pairs", "direct", "ACE offsets", "ACE pairs", \
    "plane waves"


@dataclass
class Report:
    """The errors of one run against the direct sum: for each level the way
    its interactions are carried (kinds), its boxes and pairs, and, for the
    levels carried by operators, max |field - direct| / max |direct| of that
    level's part at the observers evaluated (errors). far_error: the parts
    through operators together; total_error: everything, the far field read
    back from the incoming stores. missing: boxes the method needed that got
    no store element; hybrid_only_boxes: boxes of the first ACE level whose
    local expansion comes from the hybrid level alone (the library builds no
    incoming store for them; this host keeps them)."""
    kinds: list
    boxes: list
    pairs: list
    errors: dict
    far_error: float
    hybrid_error: float
    total_error: float
    observers_evaluated: int
    boxes_evaluated: int
    missing: list = field(default_factory=list)
    hybrid_only_boxes: int = 0

    def __str__(self):
        lines = ["level  boxes  pairs  carried by     error"]
        for l, kind in enumerate(self.kinds):
            error = "%10.2e" % self.errors[l] if l in self.errors else ""
            lines.append("%5d %6d %6d  %-12s %s" % (l, self.boxes[l], self.pairs[l], kind, error))
        lines.append("far field %.2e, total %.2e (%d observers in %d boxes)" % (
            self.far_error, self.total_error, self.observers_evaluated, self.boxes_evaluated))
        return "\n".join(lines)


def default_wave_degree(k, level_edge):
    """L of the plane-wave translation for a level of edge e: kd + 1.8 D^(2/3)
    (kd)^(1/3) with D = 4 digits and d = sqrt(3) e, the box diagonal."""
    kd = k * math.sqrt(3.0) * level_edge
    return int(math.ceil(kd + 1.8 * 4.0 ** (2.0 / 3.0) * kd ** (1.0 / 3.0)))


def green(x, s, k):
    """G(x - s) = exp(-jkr)/(4 pi r) for every observer x (n, 3) and source s (m, 3)."""
    r = np.sqrt(((x[:, None, :] - s[None, :, :]) ** 2).sum(axis=2))
    return np.exp(-1j * k * r) / (4 * np.pi * r)


def monomials(rho, terms, divisor):
    """rho^alpha / divisor(alpha) for points rho (n, 3) and every term."""
    order = int(terms.sum(axis=1).max(initial=0))
    powers = rho[:, :, None] ** np.arange(order + 1)  # (n, axis, exponent)
    return (powers[:, 0, terms[:, 0]] * powers[:, 1, terms[:, 1]] * powers[:, 2, terms[:, 2]]
            / divisor)


def spherical_hankel2(degree, x):
    """h_l^(2)(x) = j_l(x) - j y_l(x), l = 0..degree, for x > 0 (array): j_l by
    Miller's downward recurrence normalised by j_0 (or j_1 where j_0 is
    small), y_l upward. Shape (len(x), degree + 1)."""
    x = np.atleast_1d(np.asarray(x, dtype=np.float64))
    top = max(degree, 1)
    start = top + 30 + int(x.max())
    j = np.zeros((len(x), top + 1))
    above, here = np.zeros(len(x)), np.full(len(x), 1e-300)
    for l in range(start, 0, -1):
        below = (2 * l + 1) / x * here - above
        above, here = here, below
        if l - 1 <= top:
            j[:, l - 1] = below
        big = np.abs(here) > 1e250
        if big.any():
            above[big] *= 1e-250
            here[big] *= 1e-250
            j[big] *= 1e-250
    j0 = np.sin(x) / x
    j1 = np.sin(x) / x ** 2 - np.cos(x) / x
    scale = np.where(np.abs(j0) > np.abs(j1), j0 / j[:, 0], j1 / j[:, 1])
    j *= scale[:, None]
    y = np.zeros((len(x), top + 1))
    y[:, 0] = -np.cos(x) / x
    y[:, 1] = -np.cos(x) / x ** 2 - np.sin(x) / x
    for l in range(2, top + 1):
        y[:, l] = (2 * l - 1) / x * y[:, l - 1] - y[:, l - 2]
    return (j - 1j * y)[:, :degree + 1]


def legendre(degree, t):
    """P_l(t), l = 0..degree, for t (array): shape (len(t), degree + 1)."""
    t = np.asarray(t, dtype=np.float64)
    p = np.zeros((len(t), degree + 1))
    p[:, 0] = 1
    if degree >= 1:
        p[:, 1] = t
    for l in range(1, degree):
        p[:, l + 1] = ((2 * l + 1) * t * p[:, l] - l * p[:, l - 1]) / (l + 1)
    return p


def wave_translation(k, degree, directions, x):
    """T_L(k^, X) = -jk/(16 pi^2) sum_{l<=L} (-j)^l (2l+1) h_l^(2)(k|X|)
    P_l(k^.X^) for unit directions (n, 3) and one vector X (receiving centre
    minus partner centre)."""
    r = float(np.linalg.norm(x))
    hankel = spherical_hankel2(degree, np.array([k * r]))[0]
    l = np.arange(degree + 1)
    weights = (-1j) ** l * (2 * l + 1) * hankel
    return -1j * k / (16 * np.pi ** 2) * legendre(degree, directions @ x / r) @ weights


class _Host:
    """The passes over one tree, its boxes indexed from 0 (box number - 1)."""

    def __init__(self, tree, charges, k, ops, fmm, weights):
        self.tree, self.k, self.ops, self.fmm = tree, k, ops, fmm
        self.q = np.asarray(charges, dtype=np.float64)[tree.source_order]
        self.terms = ops.terms
        t = self.terms
        n = t.sum(axis=1)
        factorial = np.array([math.factorial(i) for i in range(2 * ops.order + 2)], dtype=float)
        self.multi_factorial = factorial[t].prod(axis=1)
        self.order_factorial = factorial[n]
        self.first, self.last = ops.first_level, ops.last_level
        self.emits = tree.source_count > 0
        self.weights = weights
        size = (tree.box_count, ops.term_count)
        self.outgoing = np.zeros(size, dtype=complex)
        self.parts = np.zeros((tree.levels,) + size, dtype=complex)  # local, by carrying level
        self.missing = []

    def centre(self, boxes):
        edge = layout.level_edge(self.tree.box_edge, self.tree.finest_level,
                                 self.tree.level[boxes])
        return (self.tree.box_grid[boxes] + 0.5) * np.asarray(edge)[..., None]

    def _store(self, store, boxes, values, what):
        """Keeps values of boxes in a store, as single precision, and gives
        them back as the next pass reads them; a box without an element is
        noted (and keeps its double-precision values)."""
        present = store.flags[boxes + 1 - store.boxes[0]] == 1 if len(boxes) else \
            np.zeros(0, bool)
        for b in boxes[~present]:
            self.missing.append("box %d (level %d) needs an element of %s, and has none"
                                % (b + 1, self.tree.level[b], what))
        kept = boxes[present]
        store.write(kept + 1, values[present])
        values = values.copy()
        values[present] = store.read(kept + 1)
        return values

    def upward(self):
        """Steps 1 and 2: outgoing expansions of levels L..F into outgoing_a."""
        tree, t = self.tree, self.terms
        for l in range(self.last, self.first - 1, -1):
            boxes = tree.boxes_of(l) - 1
            boxes = boxes[self.emits[boxes]]
            direct = boxes[(l == self.last) | (tree.child_count[boxes] == 0)]
            m = np.zeros((len(boxes), len(t)), dtype=complex)
            at = {b: i for i, b in enumerate(boxes.tolist())}
            if len(direct):
                counts = tree.source_count[direct]
                owner = np.repeat(np.arange(len(direct)), counts)
                starts = np.repeat(tree.source_first[direct] - np.cumsum(counts) + counts, counts)
                sources = starts + np.arange(counts.sum())
                rho = tree.sources[sources] - self.centre(direct)[owner]
                mono = monomials(-rho, t, self.order_factorial) * self.q[sources, None]
                rows = np.array([at[b] for b in direct.tolist()])
                m[rows] = np.add.reduceat(mono, np.cumsum(counts) - counts, axis=0)
            if l < self.last:
                children = tree.boxes_of(l + 1) - 1
                children = children[self.emits[children]]
                parents = tree.parent[children]
                octants = layout.octant(tree.box_grid[children])
                shift = self.ops.upward_shifts[l]
                for o in range(8):
                    chosen = octants == o
                    rows = np.array([at[p] for p in parents[chosen].tolist()], dtype=int)
                    m[rows] += self.outgoing[children[chosen]] @ shift[:, :, o].T
            self.outgoing[boxes] = self._store(self.ops.outgoing_a, boxes, m, "outgoing_a")

    def translations(self):
        """Step 4: every pair of levels F..L with an emitting partner adds its
        translation of the partner's expansion to the receiving box's local."""
        tree, ops = self.tree, self.ops
        for l in range(self.first, self.last + 1):
            pairs = tree.pairs_of(l) - 1
            if not len(pairs):
                continue
            receiving, partner = tree.receiving[pairs], tree.partner[pairs]
            block = ops.translations[l]
            if ops.is_pair_list(l):
                # Slices of the block by pair number, a few hundred at a time.
                for start in range(0, len(pairs), 256):
                    chunk = slice(start, start + 256)
                    slices = block[:, :, chunk]
                    local = np.einsum("imp,pm->pi", slices, self.outgoing[partner[chunk]])
                    np.add.at(self.parts[l], receiving[chunk], local)
                continue
            emitting = self.emits[partner]
            receiving, partner = receiving[emitting], partner[emitting]
            number = layout.offset_number(tree.box_grid[receiving] - tree.box_grid[partner],
                                          ops.near_width)
            # One matrix per offset; a receiving box meets each offset once.
            order = np.argsort(number, kind="stable")
            bounds = np.flatnonzero(np.diff(number[order])) + 1
            for group in np.split(order, bounds):
                op = block[:, :, number[group[0]] - 1]
                self.parts[l][receiving[group]] += self.outgoing[partner[group]] @ op.T

    def plane_waves(self):
        """Step 3 at the hybrid level h: aggregation into waves_1, the
        plane-wave translation into waves_2, disaggregation into the local
        expansions of the children (level F), as the part of level h."""
        tree, fmm, h = self.tree, self.fmm, self.fmm.level
        regular = slice(2, fmm.direction_count + 2)  # d = 1..N
        # The translation takes k^_d from the nodes in double precision: T_L
        # amplifies the rounding of unit_r's floats (7 times the hybrid error).
        theta, phi = np.repeat(fmm.theta, len(fmm.phi)), np.tile(fmm.phi, len(fmm.theta))
        directions = np.stack([np.sin(theta) * np.cos(phi), np.sin(theta) * np.sin(phi),
                               np.cos(theta)], axis=1)
        boxes = tree.boxes_of(h) - 1
        children = tree.boxes_of(h + 1) - 1
        octants = layout.octant(tree.box_grid[children])
        parents = tree.parent[children]
        # Aggregation: S(d) = sum_o sum_alpha ace_to_wave(d, alpha, o) M~_alpha.
        normalised = self.outgoing * (self.order_factorial / self.multi_factorial)
        samples = np.zeros((tree.box_count, fmm.direction_count + 4), dtype=complex)
        for o in range(8):
            chosen = octants == o
            samples[parents[chosen]] += normalised[children[chosen]] @ fmm.ace_to_wave[:, :, o].T
        emitting = boxes[self.emits[boxes]]
        samples[emitting] = self._store(fmm.waves_1, emitting, samples[emitting], "waves_1")
        # Translation: R_b(d) += T_L(k^_d, X) S_c(d), X = c(b) - c(c).
        pairs = tree.pairs_of(h) - 1
        receiving, partner = tree.receiving[pairs], tree.partner[pairs]
        keep = self.emits[partner]
        receiving, partner = receiving[keep], partner[keep]
        received = np.zeros_like(samples)
        offsets = tree.box_grid[receiving] - tree.box_grid[partner]
        distinct, group = np.unique(offsets, axis=0, return_inverse=True)
        group = group.ravel()
        edge = tree.level_edge(h)
        for g, offset in enumerate(distinct):
            chosen = group == g
            translation = wave_translation(self.k, self.wave_degree, directions, offset * edge)
            received[receiving[chosen], regular] += translation * samples[partner[chosen],
                                                                          regular]
        receivers = np.unique(receiving)
        received[receivers] = self._store(fmm.waves_2, receivers, received[receivers], "waves_2")
        # Disaggregation: L_alpha += sum_{d=1..N} wave_to_ace(alpha, d, o) w_d R_b(d).
        weighted = received[:, regular] * self.weights
        for o in range(8):
            chosen = octants == o
            table = fmm.wave_to_ace[:, regular, o]
            self.parts[h][children[chosen]] += weighted[parents[chosen]] @ table.T

    def downward(self):
        """Step 5: levels F..L-1 pass their local expansions to their
        children, every carrying level's part alike."""
        tree = self.tree
        for l in range(self.first, self.last):
            children = tree.boxes_of(l + 1) - 1
            parents = tree.parent[children]
            octants = layout.octant(tree.box_grid[children])
            shift = self.ops.downward_shifts[l]
            for o in range(8):
                chosen = octants == o
                self.parts[:, children[chosen]] += self.parts[:, parents[chosen]] @ shift[:, :, o].T

    def keep_locals(self):
        """The sum of every box's local parts into incoming_a. A box without
        an element is missing when the library should have built one (a pair
        of its own, or a parent with one), else it holds what the hybrid
        level alone sent."""
        tree, store = self.tree, self.ops.incoming_a
        boxes = np.arange(store.boxes[0], store.boxes[-1] + 1) - 1 if len(store.boxes) else \
            np.zeros(0, int)
        total = self.parts[:, boxes].sum(axis=0)
        nonzero = (total != 0).any(axis=1)
        present = store.flags[boxes + 1 - store.boxes[0]] == 1
        level = tree.level[boxes]
        own = np.zeros(tree.box_count, dtype=bool)
        for l in range(self.first, self.last + 1):
            pairs = tree.pairs_of(l) - 1
            own[tree.receiving[pairs][self.emits[tree.partner[pairs]]]] = True
        # A box inherits a store's worth when its parent (of level F or below) has one.
        flags = np.zeros(tree.box_count, dtype=bool)
        flags[boxes[present]] = True
        inherited = (level > self.first) & flags[np.maximum(tree.parent[boxes], 0)]
        needs = nonzero & (own[boxes] | inherited)
        for b in boxes[needs & ~present]:
            self.missing.append("box %d (level %d) needs an element of incoming_a, and has none"
                                % (b + 1, tree.level[b]))
        self.hybrid_only = int((nonzero & ~needs & ~present).sum())
        store.write(boxes[present] + 1, total[present])


def run(tree, charges, k, order, levels=None, *, fmm_level=None, wave_degree=None,
        theta_count=None, phi_count=None, method="", sample_boxes=0, check=True):
    """The whole method on a PointTree (Tree.from_points): charges of the
    sources (in the order they were given), wavenumber k, order P, ACE on
    levels (F, L) (default: the tree's first level to its deepest). With
    fmm_level = F - 1 that level goes through plane waves of degree
    wave_degree (default from k and its edge, 4 digits) on theta_count x
    phi_count directions (default L + 1 and 2L + 2). sample_boxes > 0
    evaluates the observers of that many leaves, spread over them as
    `aceops check --boxes` does; 0 evaluates every observer. Returns a
    Report; the operators are released before it returns."""
    if not hasattr(tree, "sources"):
        raise TypeError("aceops: method.run needs the points of the tree: build it with "
                        "aceops.Tree.from_points")
    first, last = levels if levels is not None else (tree.first_level, tree.deepest_level)
    with ace_operators(k, tree, order, (first, last), method=method, check=check) as ops:
        if fmm_level is None:
            host = _Host(tree, charges, k, ops, None, None)
            return _passes(host, sample_boxes)
        if fmm_level != first - 1:
            raise ValueError("aceops: method.run: the hybrid level must be the level above the "
                             "first ACE level, %d, not %d" % (first - 1, fmm_level))
        degree = (default_wave_degree(k, tree.level_edge(fmm_level)) if wave_degree is None
                  else int(wave_degree))
        theta, phi, polar_weight = plane_wave_nodes(
            degree, theta_count=theta_count, phi_count=phi_count)
        # w_d = w_i 2 pi / phi_count for d = (i - 1) phi_count + j.
        weights = np.repeat(polar_weight, len(phi)) * (2 * np.pi / len(phi))
        boxes = tree.boxes_of(fmm_level) - 1
        out = np.zeros(tree.box_count, dtype=np.int32)
        out[boxes] = tree.source_count[boxes] > 0
        into = np.zeros(tree.box_count, dtype=np.int32)
        pairs = tree.pairs_of(fmm_level) - 1
        into[tree.receiving[pairs][tree.source_count[tree.partner[pairs]] > 0]] = 1
        with fmm_operators(k, tree, fmm_level, order, theta, phi, (out, into),
                           check=check) as fmm:
            host = _Host(tree, charges, k, ops, fmm, weights)
            host.wave_degree = degree
            return _passes(host, sample_boxes)


def _passes(host, sample_boxes):
    host.upward()
    if host.fmm is not None:
        host.plane_waves()
    host.translations()
    host.downward()
    host.keep_locals()
    return _evaluate(host, sample_boxes)


def _worse(so_far, values):
    """The larger of so_far and the largest of values, NaN once any is NaN (a
    stored infinity must not pass as a small error)."""
    return float(np.max(np.append(values, so_far)))


def _interaction_levels(tree, observing, emitting):
    """The level at which each pair of leaves (observing x emitting) is
    carried: the first level whose ancestors are not near neighbours; -1
    for the near field."""
    m = tree.near_width
    carried = np.full((len(observing), len(emitting)), -1)
    deepest = np.minimum(tree.level[observing][:, None], tree.level[emitting][None, :])
    for l in range(tree.levels - 1, 0, -1):
        a = tree.box_grid[tree.ancestor[observing, l]]
        b = tree.box_grid[tree.ancestor[emitting, l]]
        apart = (np.abs(a[:, None, :] - b[None, :, :]) > m).any(axis=2) & (l <= deepest)
        carried[apart] = l
    return carried


def _evaluate(host, sample_boxes):
    """Step 6, and the comparison with the direct sum, level by level."""
    tree, ops, t = host.tree, host.ops, host.terms
    levels = tree.levels
    kinds, boxes, pairs = [], [], []
    for l in range(levels):
        boxes.append(len(tree.boxes_of(l)))
        pairs.append(len(tree.pairs_of(l)))
        if pairs[-1] == 0:
            kinds.append(NONE)
        elif host.first <= l <= host.last:
            kinds.append(PAIR_LIST if ops.is_pair_list(l) else OFFSET)
        elif host.fmm is not None and l == host.fmm.level:
            kinds.append(HYBRID)
        else:
            kinds.append(DIRECT)
    carried_by_operators = [l for l in range(levels) if kinds[l] in (OFFSET, PAIR_LIST, HYBRID)]

    leaves = tree.child_count == 0
    emitting = np.flatnonzero(leaves & (tree.source_count > 0))
    observing = np.flatnonzero(leaves & (tree.observer_count > 0))
    count = len(observing)
    samples = sample_boxes if 0 < sample_boxes <= count else count
    if samples < count:  # spread as multilevel_method.c spreads them
        step = (count - 1) / (samples - 1 if samples > 1 else 1)
        observing = observing[(np.arange(samples) * step + 0.5).astype(int)]
    carried = _interaction_levels(tree, observing, emitting)
    # The classes of source-observer interactions: a level, or the near field.
    source_leaf = np.full(len(tree.sources), -1)
    for i, b in enumerate(emitting.tolist()):
        source_leaf[tree.source_first[b]:tree.source_first[b] + tree.source_count[b]] = i

    worst = {l: 0.0 for l in carried_by_operators}
    scale = {l: 0.0 for l in carried_by_operators}
    worst_far = scale_far = worst_total = scale_total = 0.0
    store = ops.incoming_a
    evaluated = 0
    for i, b in enumerate(observing.tolist()):
        at = tree.ancestor[b, min(tree.level[b], host.last)]
        x = tree.observers[tree.observer_first[b]:tree.observer_first[b] + tree.observer_count[b]]
        mono = monomials(x - host.centre(np.array([at]))[0], t, host.multi_factorial)
        field = mono @ host.parts[:, at].T  # (observers, levels)
        if store.flags[at + 1 - store.boxes[0]] == 1:
            total = store.part(at + 1).astype(complex)
        else:
            total = host.parts[:, at].sum(axis=0)
        from_store = mono @ total
        g = green(x, tree.sources, host.k) * host.q
        level_of_source = carried[i][source_leaf]
        direct = {l: g[:, level_of_source == l].sum(axis=1) for l in carried_by_operators}
        near = g[:, level_of_source < 0].sum(axis=1)
        summed_directly = g[:, np.isin(level_of_source, [l for l in range(levels)
                                                         if kinds[l] == DIRECT])].sum(axis=1)
        far = sum((field[:, l] for l in carried_by_operators), np.zeros(len(x), complex))
        far_direct = sum(direct.values(), np.zeros(len(x), complex))
        for l in carried_by_operators:
            worst[l] = _worse(worst[l], np.abs(field[:, l] - direct[l]))
            scale[l] = _worse(scale[l], np.abs(direct[l]))
        worst_far = _worse(worst_far, np.abs(far - far_direct))
        scale_far = _worse(scale_far, np.abs(far_direct))
        everything = far_direct + summed_directly + near
        worst_total = _worse(worst_total, np.abs(from_store + summed_directly + near - everything))
        scale_total = _worse(scale_total, np.abs(everything))
        evaluated += len(x)

    def ratio(a, b):
        return a / b if b > 0 or math.isnan(a) else 0.0

    errors = {l: ratio(worst[l], scale[l]) for l in carried_by_operators}
    return Report(kinds=kinds, boxes=boxes, pairs=pairs, errors=errors,
                  far_error=ratio(worst_far, scale_far),
                  hybrid_error=errors.get(host.fmm.level, 0.0) if host.fmm is not None else 0.0,
                  total_error=ratio(worst_total, scale_total), observers_evaluated=evaluated,
                  boxes_evaluated=len(observing), missing=host.missing,
                  hybrid_only_boxes=host.hybrid_only)
