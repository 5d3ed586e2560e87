"""aceops from Python: the operators of the accelerated Cartesian expansion
(ACE) and of the FMM-ACE plane-wave hybrid for the Helmholtz Green's function
G(R) = exp(-jkr)/(4 pi r), as numpy views of the library's own storage.

    import aceops
    tree = aceops.Tree.from_points(sources, observers, box_edge=1.0, finest_level=4,
                                   leaf_capacity=12, first_level=2)
    with aceops.ace_operators(0.63, tree, order=6, levels=(2, 4)) as ops:
        block = ops.translations[3]          # (T, T, 316) complex64, Fortran order
    report = aceops.method.run(tree, charges, k=0.63, order=6)   # against the direct sum

Units: k and the tree's box_edge share one length unit (k x edge is what
matters; keep the finest edge near 1, docs/records.md "the float range").

Index bases: the records' own numbers are a Fortran host's (levels from 0;
boxes, items, pairs, term positions and offset numbers from 1; octants 0..7;
directions -1..N+2). A numpy view puts the lower bound of every dimension at
index 0: term position p at p - 1, box b of a store at b - first box,
direction d at d + 1, octant o at o.

Shapes and normalisations (docs/records.md, docs/method.md):
  translations[l]  (T, T, K) complex64; T = (P+1)(P+2)(P+3)/6 terms; K the
                   offsets 1..V of an offset level, V = (4M+3)^3 - (2M+1)^3, or
                   the pair numbers of a pair-list level. L_alpha += sum_beta
                   op(alpha, beta, t) M_beta with M_beta = sum q (-rho)^beta/|beta|!
                   gives the field sum L_alpha rho^alpha / alpha!.
  upward_shifts[l], downward_shifts[l]   (T, T, 8): child octant third.
  ace_to_wave (E, T, 8), wave_to_ace (T, E, 8), E = N + 4 directions; the
                   tables take M_alpha |alpha|!/alpha!.
  unit_r, unit_theta, unit_phi, unit_x, unit_y, unit_z   (E, 3) float32.

Bad records raise aceops.InputError, whose message is the library's own one
line of checked mode: the checks run in a forked child, so the interpreter
goes on; what checked mode notes of records that pass comes as an
aceops.Note warning. Views hold the library's memory: close() releases it when the last
view is gone. More: docs/python.md.
"""
from . import layout, method
from ._library import InputError, Note, library_path, runtime_statistics
from .layout import offset_number, term_count, term_layout
from .operators import (AceOperatorSet, BoxStore, FmmOperatorSet, ace_operators, fmm_operators,
                        plane_wave_nodes)
from .tree import PointTree, Tree

__all__ = ["AceOperatorSet", "BoxStore", "FmmOperatorSet", "InputError", "Note", "PointTree",
           "Tree",
           "ace_operators", "fmm_operators", "layout", "library_path", "method", "offset_number",
           "plane_wave_nodes", "runtime_statistics", "term_count", "term_layout"]

