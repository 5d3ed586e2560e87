#!/usr/bin/python3
"""The error of the whole method against the direct sum, for P = 1..max,
plotted: how far the order must go for your own points.

    error_against_order.py error.png                      random points
    error_against_order.py error.png --sources s.txt --observers o.txt

A sources file holds one point a line, "x y z" or "x y z charge" (charges
default to 1); an observers file "x y z". Points must lie in the root box
[0, 16)^3 of an octree to level 4 with finest edge 1 (scale yours into it; k
scales inversely, k x edge is what matters). The tree is adaptive (a box
holding more than --leaf-capacity points is split), ACE runs on levels 2..4
with offset translations, k defaults to a tenth of a wavelength per finest
box. Needs the package aceops on PYTHONPATH and matplotlib (Debian's
python3-matplotlib)."""
import argparse
import sys

import numpy as np

import aceops


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("output", help="the picture to write, e.g. error.png")
    parser.add_argument("--sources", help="file of sources: x y z [charge] per line")
    parser.add_argument("--observers", help="file of observers: x y z per line")
    parser.add_argument("--k", type=float, default=2 * np.pi / 10, help="wavenumber (0.628)")
    parser.add_argument("--max-order", type=int, default=6, help="largest P (6)")
    parser.add_argument("--leaf-capacity", type=int, default=16, help="points per leaf (16)")
    o = parser.parse_args()

    rng = np.random.default_rng(1)
    if o.sources:
        table = np.loadtxt(o.sources, ndmin=2)
        sources = table[:, :3]
        charges = table[:, 3] if table.shape[1] > 3 else np.ones(len(table))
    else:
        sources, charges = rng.uniform(0, 16, (2000, 3)), rng.uniform(0.5, 1.5, 2000)
    observers = np.loadtxt(o.observers, ndmin=2)[:, :3] if o.observers else \
        rng.uniform(0, 16, (400, 3))
    tree = aceops.Tree.from_points(sources, observers, box_edge=1.0, finest_level=4,
                                   leaf_capacity=o.leaf_capacity, first_level=2, root_level=-1)

    orders = list(range(1, o.max_order + 1))
    reports = []
    for order in orders:
        reports.append(aceops.method.run(tree, charges, o.k, order, (2, 4)))
        print("P = %2d: total error %.2e" % (order, reports[-1].total_error))

    import matplotlib
    matplotlib.use("Agg")  # no display needed
    import matplotlib.pyplot as plot
    figure, axes = plot.subplots(figsize=(6.4, 4.4))
    axes.semilogy(orders, [r.total_error for r in reports], "o-", color="black", label="total")
    for level in sorted(reports[0].errors):
        axes.semilogy(orders, [r.errors[level] for r in reports], ".--",
                      label="level %d (k x edge %.2f)" % (level, o.k * tree.level_edge(level)))
    axes.set_xlabel("expansion order P")
    axes.set_ylabel("max |field - direct| / max |direct|")
    axes.set_title("ACE against the direct sum: %d sources, %d observers"
                   % (len(sources), len(observers)))
    axes.grid(True, which="both", alpha=0.3)
    axes.legend()
    figure.tight_layout()
    figure.savefig(o.output, dpi=100)
    print("wrote %s" % o.output)
    return 0


if __name__ == "__main__":
    sys.exit(main())
