#!/usr/bin/env bash
# aceops check and aceops plan: the method end to end against the direct sum.
# The figures they must reach come from the expansions (docs/method.md):
# - ACE at P = 8, k = 0.63 on levels 2..4 (k times the edge up to 2.5):
#   a few 1e-5, so below 1e-4; at P = 2, about 1e-1, so above 1e-2;
# - the hybrid level 2 (edge 4) at P = 8 with L = 12: a few 1e-5; with L = 20
#   the float tables times h_20(k|X|) (about 1e9 at k|X| = 5) give errors of
#   order 1 or more;
# - the pair-list form of a level holds the same slices as the offset form,
#   so its errors agree to rounding;
# - plan's P meets E in check, and P - 1 misses E on plan's own sample;
# - k times the edge 6 needs the largest order, P = 15, for 1e-3, and 8 no
#   order at all; an only ACE level stays ACE (the hybrid converts the
#   expansions of the level below it);
# - the hybrid row at P - 1 keeps the L of P, where only the Cartesian ends
#   change: they truncate more at the lower order, so its error is larger;
#   the pair-list form of level 3 holds more than its offset form;
# - the root level decides which level lists its pairs: root_level + 2;
# - a total error that is not a number fails --strict.
#   check_method.sh TOOL check|plan     (the two halves run as two tests)
set -u
tool=$1 part=$2
fail=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# exit status | arguments | a check of the parsed document (Python expression on d, r = d["run"])
while IFS='|' read -r expected args check; do
  # shellcheck disable=SC2086
  "$tool" $args --json >"$work/out.json" 2>"$work/err"; status=$?
  if [ "$status" -ne "$expected" ]; then
    echo "aceops $args --json: exit $status, expected $expected"; cat "$work/err"; fail=1; continue
  fi
  python3 - "$work/out.json" "$check" <<'PY' || { echo "aceops $args --json: $check fails"; cat "$work/out.json"; fail=1; }
import json, sys
d = json.load(open(sys.argv[1]))
r = d.get("run", {})
clean = not r or (r["returned_every_block"] and r["missing_stores"] == 0 and
                  (not r["runtime_counts"] or r["runtime_bytes"] == r["predicted_bytes"]))
sys.exit(0 if clean and eval(sys.argv[2]) else 1)
PY
done < <(grep "^[0-9]|$part " <<'CASES'
0|check --order 8 --boxes 32|r["total_error"] < 1e-4 and all(l["error"] < 1e-4 for l in r["levels"] if "error" in l)
0|check --order 2|r["total_error"] > 1e-2
0|check --order 8 --boxes 32 --fmm-level 2 --wave-degree 12|r["hybrid_error"] < 1e-4 and r["levels"][2]["carried_by"] == "plane waves"
0|check --order 8 --boxes 32 --fmm-level 2 --wave-degree 20|r["hybrid_error"] > 1
4|check --order 2 --strict|r["total_error"] > 1e-2
0|check --finest 3 --levels 2:3 --order 4 --leaf-capacity 4 --boxes 0|r["boxes_evaluated"] > 32 and r["total_error"] < 2e-2
0|check --finest 3 --levels 2:3 --order 2|[l["carried_by"] for l in r["levels"]][2:] == ["ACE offsets", "ACE offsets"] and "every ACE level by offsets" in r["translations"]
0|check --finest 3 --levels 2:3 --order 2 --root-level 0|[l["carried_by"] for l in r["levels"]][2:] == ["ACE pairs", "ACE offsets"]
0|check --finest 3 --levels 2:3 --order 2 --root-level 1|[l["carried_by"] for l in r["levels"]][2:] == ["ACE offsets", "ACE pairs"]
4|check --finest 3 --levels 3:3 --box-edge 0.001 --order 6 --sources 512 --observers 64 --boxes 4 --strict|r["total_error"] is None
0|plan --eps 1e-4|d["met"] and all(p["error_at_order"] <= 1e-4 for p in d["parts"]) and any(p["error_at_order_minus_1"] > 1e-4 for p in d["parts"])
0|plan --eps 1e-3 --k 2|d["fmm_level"] == 2 and "goes to the hybrid" in d["advice"] and d["wave_degree"] > 0
4|plan --eps 1e-9|not d["met"] and any("single precision" in l.get("limit", "") for l in d["levels"])
0|plan --k 1.5 --levels 2:2 --eps 1e-3|d["met"] and d["order"] == 15
4|plan --k 2 --levels 2:2 --eps 1e-3|not d["met"] and d["fmm_level"] is None and "advice" not in d
0|plan --eps 1e-3 --fmm-level 2|[(p["part"], p["wave_degree"]) for p in d["parts"]] == [("level 3", None), ("level 4", None), ("hybrid level 2", d["wave_degree"])] and d["parts"][2]["error_at_order_minus_1"] > d["parts"][2]["error_at_order"] and d["assumed_form"]["predicted_bytes"] < d["other_form"]["predicted_bytes"]
CASES
)

if [ "$part" = check ]; then
# The pair-list form of level 2 against its offset form.
for form in "" "--pair-list"; do
  # shellcheck disable=SC2086
  "$tool" check --finest 3 --levels 2:3 --order 4 $form --json >"$work/form$form.json" || fail=1
done
python3 - "$work/form.json" "$work/form--pair-list.json" <<'PY' || { echo "the pair-list and offset forms differ"; fail=1; }
import json, sys
a, b = (json.load(open(f))["run"] for f in sys.argv[1:])
kinds = [l["carried_by"] for l in b["levels"]][2:]
sys.exit(0 if kinds == ["ACE pairs", "ACE offsets"] and abs(a["total_error"] - b["total_error"]) <= 1e-9 * a["total_error"] else 1)
PY

# A hybrid level that is not just above the ACE levels is refused in one line.
err=$("$tool" check --fmm-level 2 --levels 2:4 2>&1 >/dev/null); status=$?
if [ $status -ne 2 ] || [ "$(wc -l <<<"$err")" -ne 1 ] || ! grep -q '^aceops: .*--levels 3:4' <<<"$err"; then
  echo "check --fmm-level 2 --levels 2:4: exit $status, '$err'"; fail=1
fi
fi

if [ "$part" = plan ]; then
# Plan's order meets its bound in check; the hybrid's plan too.
for args in "--eps 1e-4" "--eps 1e-3 --fmm-level 2"; do
  # shellcheck disable=SC2086
  line=$("$tool" plan $args | grep '^check it: ' | sed 's/^check it: aceops //')
  [ -n "$line" ] || { echo "aceops plan $args: no check line"; fail=1; continue; }
  eps=$(awk '{print $2}' <<<"$args")
  # shellcheck disable=SC2086
  "$tool" $line --json >"$work/planned.json" || { echo "aceops $line: failed"; fail=1; continue; }
  python3 -c 'import json, sys; sys.exit(0 if json.load(open(sys.argv[1]))["run"]["total_error"] <= float(sys.argv[2]) else 1)' \
    "$work/planned.json" "$eps" || { echo "plan $args: aceops $line misses $eps"; fail=1; }
done
# No order meets E: the exit status of the text output too, with one line
# on standard error.
out=$("$tool" plan --eps 1e-9 2>"$work/err"); status=$?
if [ $status -ne 4 ] || ! grep -q '^no order P <= 15 meets 1.0e-09' <<<"$out" ||
  [ "$(wc -l <"$work/err")" -ne 1 ] || ! grep -q '^aceops: plan: no order P <= 15 meets --eps 1.0e-09' "$work/err"; then
  echo "plan --eps 1e-9: exit $status, stderr '$(cat "$work/err")'"; fail=1
fi
fi

[ $fail -eq 0 ] && echo "$part: errors, plans and refusals as expected"
exit $fail
