#!/usr/bin/env python3
"""High-precision derivatives of G(R) = exp(-jkr) / (4 pi r) for the kernel tests.

Each vector's derivatives of orders 0..30 are computed twice in mpmath: by the
Taylor-coefficient recurrence (Li, Johnston and Krasny 2009) and by the closed
form in reverse Bessel polynomials, at a higher precision because its sums
cancel. The two must agree far below double precision before anything is
written. The file is compact: per vector and order the block's largest
magnitude, an integer-weighted checksum of the whole block and a few entries
(the whole block up to order 3).

    python3 generate_green_reference.py [--full PATH] > green_reference.txt

--full also writes every entry of every block to PATH, for measuring error
distributions by hand; that file is not committed.
"""

import argparse
import math
import multiprocessing
import random
import sys

import mpmath
from mpmath import mp, mpc, mpf

MAX_ORDER = 30
RECURRENCE_DIGITS = 60
CLOSED_FORM_DIGITS = 90
AGREEMENT = mpf("1e-45")  # relative to the block's largest magnitude
FOUR_PI = "12.56637061435916"  # 4 pi as the host's code writes it


def block_indices(n):
    """(ax, ay, az) of order n in the packed order: ax slowest, then ay."""
    return [(ax, ay, n - ax - ay) for ax in range(n + 1) for ay in range(n - ax + 1)]


def checksum_weight(i):
    """Integer weights the test reproduces exactly."""
    return (i * 37) % 11 - 5


def by_recurrence(k, r):
    """Blocks of D^g G for orders 0..MAX_ORDER, one list per order."""
    with mp.workdps(RECURRENCE_DIGITS):
        x = [mpf(c) for c in r]
        kappa = mpc(0, k)
        r2 = x[0] ** 2 + x[1] ** 2 + x[2] ** 2
        length = mpmath.sqrt(r2)
        a = {(0, 0, 0): mpmath.exp(-kappa * length) / length}
        b = {(0, 0, 0): mpmath.exp(-kappa * length)}
        zero = mpc(0)
        for n in range(1, MAX_ORDER + 1):
            for g in block_indices(n):
                xa = xb = sa = sb = zero
                for i in range(3):
                    if g[i] >= 1:
                        h = tuple(g[j] - (j == i) for j in range(3))
                        xa += x[i] * a[h]
                        xb += x[i] * b[h]
                    if g[i] >= 2:
                        h = tuple(g[j] - 2 * (j == i) for j in range(3))
                        sa += a[h]
                        sb += b[h]
                b[g] = -kappa * (xa + sa) / n
                a[g] = (-(2 * n - 1) * xa - (n - 1) * sa - kappa * (xb + sb)) / (n * r2)
        four_pi = mpf(FOUR_PI)
        blocks = []
        for n in range(MAX_ORDER + 1):
            blocks.append([a[g] * math.factorial(g[0]) * math.factorial(g[1])
                           * math.factorial(g[2]) / four_pi for g in block_indices(n)])
        return blocks


def by_closed_form(k, r):
    """The same blocks from the closed form in reverse Bessel polynomials."""
    with mp.workdps(CLOSED_FORM_DIGITS):
        x = [mpf(c) for c in r]
        r2 = x[0] ** 2 + x[1] ** 2 + x[2] ** 2
        length = mpmath.sqrt(r2)
        u = mpc(0, k) * length
        g0 = mpmath.exp(-u) / (mpf(FOUR_PI) * length)
        f = math.factorial
        theta = [sum(mpf(f(m + t)) / (2 ** t * f(t) * f(m - t)) * u ** (m - t)
                     for t in range(m + 1)) for m in range(MAX_ORDER + 1)]
        # theta_m (-1)^m / r^(2m), shared by every entry with the same m
        radial = [theta[m] * (-1) ** m / r2 ** m for m in range(MAX_ORDER + 1)]
        powers = [[c ** i for i in range(MAX_ORDER + 1)] for c in x]

        def axis_terms(e, axis):
            return [(p, mpf(f(e)) / (f(p) * f(e - 2 * p) * 2 ** p) * powers[axis][e - 2 * p])
                    for p in range(e // 2 + 1)]

        blocks = []
        for n in range(MAX_ORDER + 1):
            block = []
            for g in block_indices(n):
                terms = [axis_terms(g[i], i) for i in range(3)]
                total = mpc(0)
                for p, wp in terms[0]:
                    for q, wq in terms[1]:
                        for s, ws in terms[2]:
                            total += wp * wq * ws * radial[n - p - q - s]
                block.append(total * g0)
            blocks.append(block)
        return blocks


def reference_vectors():
    """(label, k, R) covering M = 1 offsets at level edges, k e from 1e-3 to 30."""
    vectors = []
    # Offsets of the outer shell of an M = 1 neighbourhood, in units of the edge e.
    offsets = [(2, 0, 0), (0, -3, 0), (2, 1, 0), (3, 2, 1), (-2, 2, 0), (3, -1, 1),
               (2, 2, 2), (-3, 3, -3), (1, -2, 3), (3, 3, 0)]
    edge_products = [1e-3, 1e-2, 0.1, 0.5, 1.0, 3.0, 10.0, 30.0]
    edges = [0.01, 0.25, 1.0, 4.0]
    for i, offset in enumerate(offsets):
        for j in range(2):
            ke = edge_products[(2 * i + j) % len(edge_products)]
            e = edges[(i + j) % len(edges)]
            vectors.append(("offset", ke / e, tuple(e * c for c in offset)))
    for ke, e in ((1e-3, 0.25), (30.0, 1.0)):
        vectors.append(("offset", ke / e, (3 * e, 3 * e, 3 * e)))
        vectors.append(("offset", ke / e, (2 * e, 0.0, 0.0)))
    rng = random.Random(20240611)
    for ke in (1e-3, 0.1, 1.0, 5.0, 30.0):
        e = rng.choice(edges)
        direction = [rng.gauss(0, 1) for _ in range(3)]
        norm = math.sqrt(sum(c * c for c in direction))
        length = e * rng.uniform(2.0, 3.0 * math.sqrt(3.0))
        vectors.append(("random", ke / e, tuple(length * c / norm for c in direction)))
    vectors += [
        ("axis", 1.0, (0.0, 0.0, -1.5)),
        ("axis", 20.0, (0.0, 0.75, 0.0)),
        ("near-axis", 2.0, (1.0, 1e-7, -3e-8)),
        ("near-axis", 0.01, (2e-9, -3.0, 1e-9)),
        ("diagonal", 3.0, (-1.0, 1.0, -1.0)),
        ("near-diagonal", 0.5, (2.0, 2.0 + 1e-6, 2.0 - 2e-6)),
        ("near-diagonal", 12.0, (0.5, -0.5, 0.5 + 1e-9)),
        ("static", 0.0, (0.3, -0.4, 0.5)),
        ("static", 0.0, (3.0, 1.0, 0.0)),
    ]
    return vectors


def compute(vector):
    label, k, r = vector
    fast = by_recurrence(k, r)
    slow = by_closed_form(k, r)
    worst = mpf(0)
    for n in range(MAX_ORDER + 1):
        scale = max(abs(v) for v in fast[n])
        for v, w in zip(fast[n], slow[n]):
            worst = max(worst, abs(v - w) / scale)
    if worst > AGREEMENT:
        raise RuntimeError("recurrence and closed form disagree by %s for %s" % (worst, vector))
    return fast, worst


def sample_indices(n, block):
    size = len(block)
    if size <= 10:
        return list(range(size))
    largest = max(range(size), key=lambda i: abs(block[i]))
    rng = random.Random(1000 + n)
    chosen = {0, size - 1, largest}
    while len(chosen) < 5:
        chosen.add(rng.randrange(size))
    return sorted(chosen)


def number(v):
    return repr(float(v))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--full", help="also write every entry to this file")
    args = parser.parse_args()
    vectors = reference_vectors()
    with multiprocessing.Pool() as pool:
        results = pool.map(compute, vectors)
    out = sys.stdout
    out.write("# D^g G for G(R) = exp(-jkr)/(4 pi r), 4 pi = %s; from generate_green_reference.py\n"
              % FOUR_PI)
    out.write("# vector <label> <k> <x> <y> <z>\n")
    out.write("# <n> <block max |D|> <checksum re> <checksum im> {<index> <re> <im>}...\n")
    out.write("# checksum = sum over the block of ((37 i) mod 11 - 5) D_i, i the 0-based index\n")
    full = open(args.full, "w") if args.full else None
    worst = mpf(0)
    for (label, k, r), (blocks, agreement) in zip(vectors, results):
        worst = max(worst, agreement)
        out.write("vector %s %s %s %s %s\n" % (label, repr(k), *map(repr, r)))
        if full:
            full.write("vector %s %s %s %s %s\n" % (label, repr(k), *map(repr, r)))
        for n, block in enumerate(blocks):
            scale = max(abs(v) for v in block)
            checksum = sum(checksum_weight(i) * v for i, v in enumerate(block))
            fields = [str(n), number(scale), number(checksum.real), number(checksum.imag)]
            for i in sample_indices(n, block):
                fields += [str(i), number(block[i].real), number(block[i].imag)]
            out.write(" ".join(fields) + "\n")
            if full:
                full.write("%d %s\n" % (n, " ".join(
                    "%s %s" % (number(v.real), number(v.imag)) for v in block)))
    if full:
        full.close()
    sys.stderr.write("%d vectors; recurrence and closed form agree to %s of the block max\n"
                     % (len(vectors), mpmath.nstr(worst, 3)))


if __name__ == "__main__":
    main()
