#!/usr/bin/env python3
"""High-precision sines and cosines for tests/unit/trigonometry_test.cpp.

Prints the table's rows: the argument (one double, or a double and its tail
for an argument rounded from x87 long double) and sin and cos each as the
nearest double plus the rest, so the test measures its error against the
true value.

    python3 generate_trig_reference.py              # the test's table
    python3 generate_trig_reference.py --constants  # src/kernels/trigonometry.cpp
    python3 generate_trig_reference.py --hardest    # doubles closest to k pi/2

--hardest searches each binade up to the reduction limit with the continued
fraction of pi/2 for the double nearest a multiple of pi/2.
"""

import argparse

import mpmath
from mpmath import mp, mpf

mp.prec = 600
LIMIT = mpf("1.6e6")


def round_bits(v, bits):
    """v rounded to `bits` significant bits."""
    if v == 0:
        return mpf(0)
    m, e = mpmath.frexp(v)
    return mpmath.ldexp(mpmath.nint(mpmath.ldexp(m, bits)), e - bits)


def nearest_double(v):
    d = float(v)
    assert mpf(d) == round_bits(v, 53) or abs(v) < mpf(2) ** -1000
    return d


def split(v):
    """v as the nearest double and the nearest double to the rest."""
    hi = nearest_double(v)
    return hi, float(v - mpf(hi))


def constants():
    rest = mp.pi / 2
    for name, bits in (("half_pi_1", 33), ("half_pi_2", 33), ("half_pi_3", 33),
                       ("half_pi_4", 53)):
        part = round_bits(rest, bits)
        rest -= part
        print(f"constexpr double {name} = {float(part).hex()};")
    print(f"// rest {mpmath.nstr(rest, 3)}")
    print("constexpr double two_over_pi = %.17g;" % float(2 / mp.pi))
    sin_c = [(-1) ** ((n - 1) // 2) / mpmath.factorial(n) for n in range(3, 19, 2)]
    cos_c = [(-1) ** (n // 2) / mpmath.factorial(n) for n in range(4, 20, 2)]
    print("sin:", ", ".join("%.17g" % float(c) for c in sin_c))
    print("cos:", ", ".join("%.17g" % float(c) for c in cos_c))


def hardest():
    half_pi = mp.pi / 2
    for e in range(0, 21):
        beta = half_pi / mpf(2) ** (e - 52)  # pi/2 in units of the binade's ulp
        k_low = int(mpmath.floor(mpf(2) ** 52 / beta))
        k_high = int(mpmath.floor(min(mpf(2) ** 53, LIMIT * mpf(2) ** (52 - e)) / beta)) + 1
        a, (p0, q0, p1, q1) = beta, (1, 0, int(mpmath.floor(beta)), 1)
        dens = [1]
        while q1 <= k_high:
            a = 1 / (a - mpmath.floor(a))
            ai = int(mpmath.floor(a))
            p0, q0, p1, q1 = p1, q1, ai * p1 + p0, ai * q1 + q0
            dens.append(q1)
        best = None
        for q in dens:
            for c in range(max(1, -(-k_low // q)), k_high // q + 1):
                k = c * q
                m = int(mpmath.nint(k * beta))
                if 2 ** 52 <= m < 2 ** 53:
                    r = abs(k * beta - m) * mpf(2) ** (e - 52)
                    if best is None or r < best[0]:
                        best = (r, k, m * mpf(2) ** (e - 52))
                if c - max(1, -(-k_low // q)) > 64:
                    break
        if best:
            print("%.17g  n = %d  |x - n pi/2| = 2^%.2f"
                  % (float(best[2]), best[1], float(mpmath.log(best[0], 2))))


def long_double(v):
    """v rounded to 64 significant bits, as the library's long double."""
    return round_bits(v, 64)


def table():
    pi = mp.pi
    f = lambda v: mpf(nearest_double(v))
    quarter = nearest_double(pi / 4)
    up = mpmath.ldexp(1, -53)  # ulp of numbers in [0.5, 1)
    args = [
        mpf(0), mpf(2) ** -1074, -mpf(1e-300), mpf(1e-20), mpf(2) ** -30,
        mpf(2) ** -27 - mpf(2) ** -80, mpf(2) ** -27, -mpf(2) ** -27, mpf(3e-8), -mpf(1e-7),
        mpf(1e-5), mpf(0.5),
        mpf(1), mpf(2), mpf(3),
        mpf(quarter) - up, mpf(quarter), mpf(quarter) + up,
        f(pi / 2), f(pi), f(3 * pi / 2), f(2 * pi), f(3 * pi / 4), f(5 * pi / 4),
        -f(pi / 2), -f(pi), -f(3 * pi / 2), -f(2 * pi),
        mpf(10), mpf(100), mpf(1000.5), mpf(12345.678), mpf(1e5), mpf(1e6), -mpf(1e6),
        mpf(-2.5), mpf(-12345.678), f(1000 * pi),
        # the doubles closest to a multiple of pi/2 (--hardest)
        mpf(45.553093477052), -mpf(45.553093477052), mpf(321307.9594422229),
        mpf(1285231.8377688916), mpf(1.6e6),
    ]
    rows = [(nearest_double(x), 0.0) for x in args]
    # Arguments rounded from long double and passed as two doubles.
    for v in (pi / 2, pi, 10 * pi, mpf(15) * mpf(0.7071067811865476)):
        rows.append(split(long_double(v)))
    for hi, lo in rows:
        x = mpf(hi) + mpf(lo)
        s, s_rest = split(mpmath.sin(x))
        c, c_rest = split(mpmath.cos(x))
        print("    {%.17g, %.17g, %.17g, %.17g, %.17g, %.17g}," % (hi, lo, s, s_rest, c, c_rest))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--constants", action="store_true")
    parser.add_argument("--hardest", action="store_true")
    options = parser.parse_args()
    if options.constants:
        constants()
    elif options.hardest:
        hardest()
    else:
        table()


if __name__ == "__main__":
    main()
