#!/usr/bin/env bash
# aceops plan --ranks R: what each of R processes holds of the plan's uniform
# octree (levels 2..4 of an octree to level 4, near width 1, a source in
# every finest box), counted here by hand from the division of
# docs/method.md ("Distributing the tree"):
# - cut in Morton order between boxes of level 2, R = 2, 4, 8 give each
#   process a block of the grid: at level l (side n = 2^l) the lower half in
#   z, a quarter (half in y and z), an octant; in a full tree each of its
#   boxes has an outgoing and an incoming store, 2 x 4672 / R elements;
# - its ghosts: the partners of its boxes are the children of its parents'
#   near neighbours, a layer two boxes deep along every side the block does
#   not share with the grid's, so the block with those sides grown by 2
#   (never past the grid), less the block itself: 672, 784, 696 boxes;
# - an element is 3 vectors of T(P) complex floats (24 T bytes); the
#   operators and the stores' arrays are the one-process figure's.
#   check_plan_ranks.sh TOOL
set -u
tool=$1
fail=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for ranks in 1 2 4 8; do
  "$tool" plan --eps 1e-4 --ranks "$ranks" --json >"$work/plan.json" || { echo "plan --ranks $ranks failed"; fail=1; continue; }
  python3 - "$work/plan.json" "$ranks" <<'PY' || fail=1
import json, sys
d = json.load(open(sys.argv[1]))
ranks = int(sys.argv[2])
p, order = d["predicted_per_process"], d["order"]
terms = (order + 1) * (order + 2) * (order + 3) // 6
element = 24 * terms
halves = {1: 0, 2: 1, 4: 2, 8: 3}[ranks]  # axes halved: z, then y, then x
ghosts = own = 0
for level in (2, 3, 4):
    n = 2 ** level
    sides = [n // 2 if axis >= 3 - halves else n for axis in range(3)]
    grown = [min(s + 2, n) if s < n else n for s in sides]
    ghosts += grown[0] * grown[1] * grown[2] - sides[0] * sides[1] * sides[2]
    own += 2 * sides[0] * sides[1] * sides[2]
boxes = 64 + 512 + 4096
whole_stores = 2 * boxes * element
expected = {
    "ranks": ranks,
    "store_bytes": (own + ghosts) * element,
    "ghost_store_bytes": ghosts * element,
    "pair_translation_bytes": 0,
    "largest_bytes": p["operator_bytes"] + p["store_array_bytes"] + (own + ghosts) * element,
    "smallest_bytes": p["largest_bytes"],  # every block is alike
}
wrong = {k: (p[k], v) for k, v in expected.items() if p[k] != v}
if p["operator_bytes"] + p["store_array_bytes"] + whole_stores != d["predicted_bytes"]:
    wrong["replicated"] = (p["operator_bytes"] + p["store_array_bytes"], d["predicted_bytes"] - whole_stores)
if wrong:
    print(f"plan --ranks {ranks}: (found, expected) {wrong}")
    sys.exit(1)
PY
done

# The text says it beside the one-process figure.
"$tool" plan --eps 1e-4 --ranks 8 >"$work/plan.txt" || fail=1
grep -A1 '^predicted memory of a uniform octree' "$work/plan.txt" | grep -q '^on 8 processes: at most ' \
  || { echo "plan --ranks 8: no line for the processes after the one-process figure"; cat "$work/plan.txt"; fail=1; }
# On a host's own points the processes share the files' octree: one process
# holds it all, and two hold less each than one, and between them every store.
python3 - "$work" <<'PY'
import random, sys
random.seed(7)
with open(sys.argv[1] + "/s.txt", "w") as s, open(sys.argv[1] + "/o.txt", "w") as o:
    for i in range(600):
        c = (1, 1, 1) if i % 2 else (13, 3, 9)
        print(*(x + random.gauss(0, 0.8) for x in c), file=s)
        print(*(x + random.gauss(0, 0.8) for x in c), file=o)
PY
for ranks in 1 2; do
  "$tool" plan --eps 1e-3 --finest 4 --levels 2:4 --source-file "$work/s.txt" --observer-file "$work/o.txt" \
    --ranks $ranks --json >"$work/files$ranks.json" || { echo "plan --ranks $ranks on files failed"; fail=1; }
done
python3 - "$work/files1.json" "$work/files2.json" <<'PY' || { echo "plan --ranks on point files: the division does not add up"; fail=1; }
import json, sys
one, two = (json.load(open(f)) for f in sys.argv[1:])
p1, p2 = one["predicted_per_process"], two["predicted_per_process"]
whole = p1["operator_bytes"] + p1["pair_translation_bytes"] + p1["store_array_bytes"] + p1["store_bytes"]
sys.exit(0 if whole == one["predicted_bytes"] and p1["ghost_store_bytes"] == 0
         and p2["largest_bytes"] < p1["largest_bytes"]
         and p2["store_bytes"] - p2["ghost_store_bytes"] < p1["store_bytes"] else 1)
PY
# 1..64 processes (the host's limit), said in one line like every option.
for ranks in 0 65; do
  out=$("$tool" plan --eps 1e-4 --ranks $ranks 2>"$work/err"); status=$?
  expected="aceops: plan --ranks takes a whole number from 1 to 64, not '$ranks'; see 'aceops plan --help'"
  if [ $status -ne 2 ] || [ -n "$out" ] || [ "$(cat "$work/err")" != "$expected" ]; then
    echo "plan --ranks $ranks: exit $status, '$(cat "$work/err")'"; fail=1
  fi
done
exit $fail
