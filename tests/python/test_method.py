"""The method in numpy (aceops.method) against the direct sum, with the
limits the example hosts state (examples/example_problem.c), and against
`aceops check` on the same tree and points."""
import json
import math
import os
import subprocess

import numpy as np
import pytest

import aceops
from aceops import method

K = 0.63
ORDER = 6


def method_host_points(seed=20240611):
    """The points of the example hosts (examples/example_problem.c), drawn
    anew: 1,200 sources on a sphere of radius 3 about (6, 6, 6) with charges
    in 0.5..1.5, observers on spheres of radius 4.5 and, nearly touching the
    sources, 3.2."""
    rng = np.random.default_rng(seed)

    def sphere(count, radius):
        z, a = rng.uniform(-1, 1, count), rng.uniform(0, 2 * np.pi, count)
        s = np.sqrt(1 - z * z)
        return 6 + radius * np.stack([s * np.cos(a), s * np.sin(a), z], axis=1)

    return sphere(1200, 3.0), rng.uniform(0.5, 1.5, 1200), np.concatenate(
        [sphere(120, 4.5), sphere(120, 3.2)])


def limit(kind, level, order=ORDER, finest=4, k=K):
    """The example hosts' limits for a level of edge e: ACE q^(P+1) exp(k a),
    q = sqrt(3)/4, a = sqrt(3)/2 e; the hybrid 2 (k a_child)^(P+1)/(P+1)!."""
    e = 2.0 ** (finest - level)
    if kind == method.HYBRID:
        ka = k * math.sqrt(3) / 2 * e / 2
        return 2 * ka ** (order + 1) / math.factorial(order + 1)
    return (math.sqrt(3) / 4) ** (order + 1) * math.exp(k * math.sqrt(3) / 2 * e)


@pytest.mark.parametrize("tree_kind", ["adaptive", "uniform"])
@pytest.mark.parametrize("configuration", ["ACE on levels 2..4", "hybrid level 2, ACE on 3..4"])
def test_the_field_meets_the_method_hosts_limits(tree_kind, configuration):
    sources, charges, observers = method_host_points()
    hybrid = configuration.startswith("hybrid")
    first = 3 if hybrid else 2
    tree = aceops.Tree.from_points(sources, observers, box_edge=1.0, finest_level=4,
                                   leaf_capacity=12 if tree_kind == "adaptive" else 0,
                                   first_level=first, root_level=0)
    before = aceops.runtime_statistics()["live_blocks"]
    report = method.run(tree, charges, K, ORDER, (first, 4), fmm_level=2 if hybrid else None)
    assert aceops.runtime_statistics()["live_blocks"] == before
    assert report.missing == []
    expected = [method.NONE, method.NONE,
                method.HYBRID if hybrid else method.PAIR_LIST, method.OFFSET, method.OFFSET]
    assert report.kinds == expected
    assert report.observers_evaluated == 240
    limits = {l: limit(report.kinds[l], l) for l in report.errors}
    for l, error in report.errors.items():
        assert error <= limits[l], (l, error, limits[l])
        assert error > limits[l] * 1e-4, (l, error)  # the parts are carried, not zero
    assert report.total_error <= max(limits.values())


def park_miller_points(seed, sources, observers, side):
    """The points of `aceops check --seed`: Park-Miller uniform numbers, a
    source's three coordinates then its charge, then the observers."""
    state = 1 + 2654435761 * seed % 2147483646
    numbers = np.empty(4 * sources + 3 * observers)
    for i in range(len(numbers)):
        state = 48271 * state % 2147483647
        numbers[i] = state / 2147483647.0
    s = numbers[:4 * sources].reshape(sources, 4)
    return (side * s[:, :3] * (1 - 1e-12), 0.5 + s[:, 3],
            side * numbers[4 * sources:].reshape(observers, 3) * (1 - 1e-12))


@pytest.mark.skipif("ACEOPS_TEST_TOOL" not in os.environ, reason="the test command names the tool")
@pytest.mark.parametrize("finest, sources, observers, capacity, order, fmm_level", [
    (3, 2000, 300, 0, 6, None),     # uniform
    (4, 3000, 500, 16, 6, None),    # adaptive
    (4, 1500, 300, 0, 4, 2),        # uniform, hybrid level 2
    (4, 3000, 500, 16, 6, 2),       # adaptive, hybrid level 2
])
def test_reproduces_the_figures_of_aceops_check(finest, sources, observers, capacity, order,
                                                fmm_level):
    command = [os.environ["ACEOPS_TEST_TOOL"], "check", "--json", "--finest", str(finest),
               "--sources", str(sources), "--observers", str(observers), "--leaf-capacity",
               str(capacity), "--order", str(order), "--boxes", "32"]
    if fmm_level is not None:
        command += ["--fmm-level", str(fmm_level)]
    checked = json.loads(subprocess.run(command, capture_output=True, text=True,
                                        check=True).stdout)["run"]
    k = 2 * math.pi / 10  # the tool's k: a finest box is a tenth of a wavelength
    s, q, o = park_miller_points(1, sources, observers, 2.0 ** finest)
    first = 2 if fmm_level is None else fmm_level + 1
    tree = aceops.Tree.from_points(s, o, box_edge=1.0, finest_level=finest,
                                   leaf_capacity=capacity, first_level=first,
                                   root_level=first - 3)
    report = method.run(tree, q, k, order, (first, finest), fmm_level=fmm_level,
                        sample_boxes=32)
    assert report.boxes == [level["boxes"] for level in checked["levels"]]
    assert report.pairs == [level["pairs"] for level in checked["levels"]]
    assert report.observers_evaluated == checked["observers_evaluated"]
    assert report.total_error == pytest.approx(checked["total_error"], rel=0.03)
    assert report.far_error == pytest.approx(checked["far_field_error"], rel=0.03)
    for level in checked["levels"]:
        if "error" in level:
            assert report.errors[level["level"]] == pytest.approx(level["error"], rel=0.03)


def test_spherical_hankel_functions():
    x = np.array([0.3, 1.0, 4.9, 12.5, 40.0])
    h = method.spherical_hankel2(20, x)
    j, y = h.real, -h.imag
    assert np.allclose(j[:, 0], np.sin(x) / x, rtol=1e-14)
    assert np.allclose(y[:, 0], -np.cos(x) / x, rtol=1e-14)
    assert np.allclose(j[:, 2], (3 / x ** 3 - 1 / x) * np.sin(x) - 3 / x ** 2 * np.cos(x),
                       rtol=1e-12, atol=1e-300)
    # The Wronskian j_l y_(l-1) - j_(l-1) y_l = 1/x^2 holds at every degree.
    assert np.allclose((j[:, 1:] * y[:, :-1] - j[:, :-1] * y[:, 1:]) * x[:, None] ** 2, 1,
                       rtol=1e-10)
    # Far below x, j_l falls as x^l/(2l+1)!!.
    assert j[0, 20] == pytest.approx(0.3 ** 20 / np.prod(np.arange(1, 42, 2.0)), rel=1e-3)


def test_the_plane_wave_translation_integrates_to_green():
    # G(X + rho - rho_s) = sum_d w_d exp(-jk u.rho) T_L(u, X) exp(+jk u.rho_s).
    k, edge = 0.63, 4.0
    degree = method.default_wave_degree(k, edge)
    theta, phi, polar = aceops.plane_wave_nodes(degree)
    t, p = np.repeat(theta, len(phi)), np.tile(phi, len(theta))
    u = np.stack([np.sin(t) * np.cos(p), np.sin(t) * np.sin(p), np.cos(t)], axis=1)
    w = np.repeat(polar, len(phi)) * 2 * np.pi / len(phi)
    x = np.array([2.0, -1.0, 0.0]) * edge
    rho, rho_s = np.array([1.1, -0.7, 1.5]), np.array([-1.4, 0.9, -1.2])
    d = np.linalg.norm(x + rho - rho_s)
    green = np.exp(-1j * k * d) / (4 * np.pi * d)

    def field(x):
        translation = method.wave_translation(k, degree, u, x)
        return np.sum(w * np.exp(-1j * k * u @ rho) * translation * np.exp(1j * k * u @ rho_s))

    # Four digits, as the degree is chosen for; with X partner minus receiving, none.
    assert field(x) == pytest.approx(green, rel=1e-4)
    assert abs(field(-x) - green) > 0.1 * abs(green)
