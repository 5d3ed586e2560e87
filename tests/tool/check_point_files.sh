#!/usr/bin/env bash
# aceops check and plan on a host's own points (--source-file, --observer-file).
# The files are made here: two spherical shells of sources with complex
# charges and observers around and between them (the example host's kind of
# geometry), in blank-separated text and in CSV; a pair of clusters seen only
# by the hybrid level; and a diagonal pair of boxes with the points crowding
# their nearest corners. The limits come from the expansions (docs/method.md,
# "where the accuracy comes from"), as the example host states them:
# - ACE at order P on a level of edge e: q^(P+1) exp(k a), q = sqrt(3)/4 and
#   a = sqrt(3)/2 e, the half-diagonal of a box: at k = 0.63, P = 6 that is
#   2.5e-2, 8.5e-3 and 4.9e-3 on levels 2, 3 and 4 (edges 4, 2, 1);
# - the hybrid level 2 at P = 6, L = 12: 2 (k a)^(P+1)/(P+1)! with a the
#   half-diagonal of a child (edge 2): 7.3e-4;
# - the total: at most the largest of its parts, since the near field, exact,
#   dominates the field at observers this close to the sources.
# The root box moves with the points and the field is linear in the charges,
# so the same points moved by a constant vector, or with every charge times j,
# give the same relative errors; the two file formats give the same points.
#   check_point_files.sh TOOL
set -u
tool=$1
fail=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$work" <<'PY'
import math, random, sys
work = sys.argv[1]
r = random.Random(20240611)
def shell(n, radius, centre):
    points = []
    for _ in range(n):
        z, a = 2 * r.random() - 1, 2 * math.pi * r.random()
        s = math.sqrt(1 - z * z)
        points.append((centre[0] + radius * s * math.cos(a), centre[1] + radius * s * math.sin(a),
                       centre[2] + radius * z))
    return points
def cube(n, low, high):
    return [tuple(low[a] + (high[a] - low[a]) * r.random() for a in range(3)) for _ in range(n)]
def write(name, points, charges=None, csv=False, header="", shift=(0, 0, 0), times_j=False):
    with open(f"{work}/{name}", "w") as f:
        f.write(header)
        for i, p in enumerate(points):
            fields = ["%.12g" % (p[a] + shift[a]) for a in range(3)]
            if charges:
                re, im = charges[i]
                if times_j:
                    re, im = -im, re
                fields += ["%.12g" % re, "%.12g" % im]
            f.write((", " if csv else " ").join(fields) + "\n")
# Sources on two shells (radius 2.5 about (5, 5, 5) and radius 1.5 about
# (11, 10, 9)), charges in the unit disc's right half; observers on larger and
# nearly touching shells of each.
sources = shell(500, 2.5, (5, 5, 5)) + shell(200, 1.5, (11, 10, 9))
charges = [(0.5 + r.random(), r.random() - 0.5) for _ in sources]
observers = (shell(60, 3.5, (5, 5, 5)) + shell(60, 2.6, (5, 5, 5)) + shell(40, 2.2, (11, 10, 9)))
write("sources.txt", sources, charges, header="# x y z charge (re im)\n")
write("observers.csv", observers, csv=True, header="x,y,z\n")
write("observers.txt", observers)
write("shifted_sources.txt", sources, charges, shift=(-40, 17, 3))
write("shifted_observers.txt", observers, shift=(-40, 17, 3))
write("sources_times_j.txt", sources, charges, times_j=True)
# Two clusters at opposite corners of a root box of edge 16: their
# interactions first separate at level 2 (edge 4), none at levels 3 and 4.
write("far_sources.txt", cube(60, (0.2,) * 3, (1.8,) * 3) + cube(60, (14.2,) * 3, (15.8,) * 3),
      [(0.5 + r.random(), 0) for _ in range(120)])
write("far_observers.txt", cube(40, (0.2,) * 3, (1.8,) * 3) + cube(40, (14.2,) * 3, (15.8,) * 3))
# Boxes (0, 0, 0) and (2, 2, 2) of level 2 (edge 4), the points in the unit
# cubes at their nearest corners; a source of charge 0 at the origin puts the
# root box's corner there.
write("corner_sources.txt", [(0, 0, 0)] + cube(200, (3,) * 3, (4,) * 3),
      [(0, 0)] + [(0.5 + r.random(), 0) for _ in range(200)])
write("corner_observers.txt", cube(200, (8,) * 3, (9,) * 3))
PY

# A bad file: one line on standard error naming the option, the file, the
# line and what is wrong; nothing on standard output; exit status 2.
# content (\n for a line break) | the message after "aceops: check --source-file FILE: "
while IFS='|' read -r content message; do
  printf '%b' "$content" >"$work/bad"
  out=$("$tool" check --source-file "$work/bad" 2>"$work/err"); status=$?
  expected="aceops: check --source-file $work/bad: $message; see 'aceops check --help'"
  if [ $status -ne 2 ] || [ -n "$out" ] || [ "$(cat "$work/err")" != "$expected" ]; then
    echo "a source file '$content': exit $status, stderr '$(cat "$work/err")'"
    echo "  expected '$expected'"; fail=1
  fi
done <<'CASES'
1 2 3\n4 5\n|line 2: 2 columns where line 1 has 3; every point has the same columns
# header\n\n1 2 3 4 5 6\n|line 3: 6 columns; each line holds x y z, optionally followed by a charge (re, or re im), separated by blanks or commas
x,y,z\n1,2,3\n4,5,abc\n|line 3: column 3 is 'abc', not a number; each line holds x y z, optionally followed by a charge (re, or re im), separated by blanks or commas
1,2,,3\n|line 1: column 3 is '', not a number; each line holds x y z, optionally followed by a charge (re, or re im), separated by blanks or commas
1 2 3 nan\n|line 1: column 4 is 'nan', not a finite number
1 2 1e999\n|line 1: column 3 is '1e999', not a number; each line holds x y z, optionally followed by a charge (re, or re im), separated by blanks or commas
# only a comment\n|holds no points; each line holds x y z, optionally followed by a charge (re, or re im), separated by blanks or commas
CASES
out=$("$tool" plan --eps 1e-3 --observer-file "$work/none" 2>&1); status=$?
if [ $status -ne 2 ] || [ "$out" != "aceops: plan --observer-file $work/none: cannot be read: No such file or directory; see 'aceops plan --help'" ]; then
  echo "plan --observer-file of a missing file: exit $status, '$out'"; fail=1
fi
out=$("$tool" check --source-file "$work/sources.txt" --box-edge 0.1 2>&1); status=$?
if [ $status -ne 2 ] || ! grep -q "^aceops: check: the points span .*, more than fits in the root box of edge 1.6 (--box-edge times 2^4)" <<<"$out"; then
  echo "points outside the root box --box-edge gives: exit $status, '$out'"; fail=1
fi

run_json() {  # FILE ARGS...: check's JSON into FILE; the run must be clean
  local into=$1; shift
  "$tool" check "$@" --json >"$into" 2>"$work/err" || { echo "aceops check $*: exit $?"; cat "$work/err"; fail=1; return 1; }
  python3 - "$into" <<'PY' || { echo "aceops check $*: not clean"; fail=1; }
import json, sys
r = json.load(open(sys.argv[1]))["run"]
sys.exit(0 if r["returned_every_block"] and r["missing_stores"] == 0 and
         (not r["runtime_counts"] or r["runtime_bytes"] == r["predicted_bytes"]) else 1)
PY
}

# The method on the shells, within the limits of its expansions, ACE alone
# and with level 2 through plane waves.
files=(--source-file "$work/sources.txt" --observer-file "$work/observers.csv" --box-edge 1 --k 0.63 --order 6 --boxes 0)
run_json "$work/ace.json" "${files[@]}"
run_json "$work/hybrid.json" "${files[@]}" --fmm-level 2 --wave-degree 12
python3 - "$work/ace.json" "$work/hybrid.json" <<'PY' || { echo "the shells: an error above its limit"; fail=1; }
import json, math, sys
k, P, q = 0.63, 6, math.sqrt(3) / 4
def limit(level, kind):
    e = 2.0 ** (4 - level)
    if kind == "plane waves":
        ka = k * math.sqrt(3) / 2 * e / 2
        return 2 * ka ** (P + 1) / math.factorial(P + 1)
    return q ** (P + 1) * math.exp(k * math.sqrt(3) / 2 * e)
ok = True
for name in sys.argv[1:]:
    d = json.load(open(name))
    r = d["run"]
    carried = [l for l in r["levels"] if "error" in l]
    limits = [limit(l["level"], l["carried_by"]) for l in carried]
    for l, bound in zip(carried, limits):
        print(f'{name.split("/")[-1]} level {l["level"]} ({l["carried_by"]}): {l["error"]:.2e} <= {bound:.1e}')
        ok &= l["error"] <= bound
    print(f'  total {r["total_error"]:.2e} <= {max(limits):.1e}, {r["observers_evaluated"]} observers')
    ok &= len(carried) >= 2 and r["total_error"] <= max(limits)
    ok &= r["observers_evaluated"] == 160 and d["configuration"]["sources"] == 700
sys.exit(0 if ok else 1)
PY

# The same points in the other format, moved, or with every charge times j:
# the same errors.
run_json "$work/blank.json" --source-file "$work/sources.txt" --observer-file "$work/observers.txt" --box-edge 1 --k 0.63 --order 6 --boxes 0
run_json "$work/shifted.json" --source-file "$work/shifted_sources.txt" --observer-file "$work/shifted_observers.txt" --box-edge 1 --k 0.63 --order 6 --boxes 0
run_json "$work/times_j.json" --source-file "$work/sources_times_j.txt" --observer-file "$work/observers.csv" --box-edge 1 --k 0.63 --order 6 --boxes 0
python3 - "$work/ace.json" "$work/blank.json" "$work/shifted.json" "$work/times_j.json" <<'PY' || { echo "moved points, the other format or charges times j change the errors"; fail=1; }
import json, sys
runs = [json.load(open(f))["run"] for f in sys.argv[1:]]
def figures(r):
    return [l.get("error", 0) for l in r["levels"]] + [r["total_error"], r["far_field_error"]]
base = figures(runs[0])
ok = runs[0]["total_error"] > 0
for r in runs[1:]:
    ok &= all(abs(a - b) <= 1e-6 * abs(a) for a, b in zip(base, figures(r)))
sys.exit(0 if ok else 1)
PY

# Plan's P (and L) on the files' own tree meets E in check on the same
# points, which holds the memory plan predicted: the shells, in the root box
# fitted to them (the check line carries its edge); the far clusters, whose
# only pairs are on the hybrid level, so the hybrid alone sets P; the crowded
# diagonal corners, where the diagonal part of plan's sample needs a higher P
# than the axis part.
# plan's arguments | eps
while IFS='|' read -r args eps; do
  args=${args//@WORK@/$work}
  # shellcheck disable=SC2086
  line=$("$tool" plan $args --eps "$eps" | grep '^check it: ' | sed 's/^check it: aceops check //')
  [ -n "$line" ] || { echo "aceops plan $args --eps $eps: no check line"; fail=1; continue; }
  # shellcheck disable=SC2086
  "$tool" plan $args --eps "$eps" --json >"$work/plan.json"
  # shellcheck disable=SC2086
  run_json "$work/planned.json" $line --boxes 0 || continue
  python3 - "$work/planned.json" "$eps" "$work/plan.json" <<'PY' || { echo "plan $args --eps $eps: aceops check $line misses it, or holds other memory than planned"; fail=1; }
import json, sys
r = json.load(open(sys.argv[1]))["run"]
eps = float(sys.argv[2])
planned = json.load(open(sys.argv[3]))["assumed_form"]["predicted_bytes"]
errors = [r["total_error"]] + [l["error"] for l in r["levels"] if "error" in l]
print(f'--eps {sys.argv[2]}: check at P = {r["order"]}: errors {", ".join("%.1e" % e for e in errors)}; '
      f'memory {planned} planned, {r.get("runtime_bytes")} held')
sys.exit(0 if len(errors) > 1 and max(errors) <= eps and
         (not r["runtime_counts"] or r["runtime_bytes"] == planned) else 1)
PY
done <<'CASES'
--source-file @WORK@/sources.txt --observer-file @WORK@/observers.csv|1e-4
--source-file @WORK@/far_sources.txt --observer-file @WORK@/far_observers.txt --box-edge 1 --fmm-level 2|1e-3
--source-file @WORK@/corner_sources.txt --observer-file @WORK@/corner_observers.txt --box-edge 1 --levels 2:2|1.5e-3
CASES

[ $fail -eq 0 ] && echo "point files: bad ones refused in one line; errors within their limits; plans that hold"
exit $fail
