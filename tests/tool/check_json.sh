#!/usr/bin/env bash
# Every command's --json output is valid JSON, including a divergent
# configuration, a refused one, one whose operators overflow single precision
# and a library that cannot be loaded; the exit status tells each apart, the
# bench's FMM rows count what they should in their baseline (5 directions,
# 4 terms: frames 360 bytes and octant tables 2560; the FMM-ACE row also the
# stores' arrays of the 4096 boxes of level 4), the
# memory the tool predicts before a set-up is what the run time then holds,
# and a sweep's advice on an inaccurate order is its own lowest accurate one.
#   check_json.sh TOOL
set -u
tool=$1
fail=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# exit status | arguments | a check of the parsed document (Python expression on d)
while IFS='|' read -r expected args check; do
  # shellcheck disable=SC2086
  "$tool" $args --json >"$work/out.json" 2>"$work/err"; status=$?
  if [ "$status" -ne "$expected" ]; then
    echo "aceops $args --json: exit $status, expected $expected"; cat "$work/err"; fail=1; continue
  fi
  python3 -m json.tool "$work/out.json" >/dev/null || { echo "aceops $args --json: invalid JSON"; fail=1; continue; }
  python3 - "$work/out.json" "$check" <<'PY' || { echo "aceops $args --json: $check fails"; fail=1; }
import json, sys
d = json.load(open(sys.argv[1]))
predicted_held = all(r["predicted_bytes"] == r["runtime_bytes"] for r in d.get("runs", []) if r["runtime_counts"])
sys.exit(0 if predicted_held and eval(sys.argv[2]) else 1)
PY
done <<'CASES'
0|demo|d["runs"][0]["far_field_error"] < 1e-2 and d["runs"][0]["accuracy_warning"] is None
0|demo --order 0 --near-width 0 --levels 2:2|len(d["runs"]) == 1
0|demo --near-width 2 --levels 3:3 --order 2 --theta 3 --phi 5|d["runs"][0]["direction_count"] == 15
0|demo --finest 4 --levels 2:4 --order 3 --fmm-level 1|len(d["runs"][0]["components"]) > 0
0|sweep --max-order 3 --finest 3 --levels 2:3|[r["order"] for r in d["runs"]] == [1, 2, 3]
0|sweep --max-order 5 --finest 3 --levels 2:3 --repetitions 2|d["repetitions"] == 2 and [r["order"] for r in d["runs"] if r["accuracy_warning"]] == [1, 2, 3] and all(r["accuracy_warning"].endswith("order 4 is the lowest of this sweep within 1e-2") for r in d["runs"][:3])
0|sweep --max-order 2 --finest 3 --levels 2:3|all(r["accuracy_warning"].endswith("no order of this sweep is within 1e-2: raise --max-order") for r in d["runs"])
0|demo --k 6|d["runs"][0]["far_field_error"] > 1e-2 and "beyond where an expansion of order 4 converges" in d["runs"][0]["accuracy_warning"]
4|demo --k 6 --strict|d["runs"][0]["accuracy_warning"] is not None
3|demo --order 15 --max-memory 1G|d["refused"]["predicted_bytes"] > 2**30 and d["runs"] == []
3|sweep --max-order 15 --max-memory 512M|d["refused"]["order"] <= 15 and d["runs"] == []
5|--library /nonexistent/libaceops.so demo|"cannot load" in d["error"]
5|--library /nonexistent/libaceops.so bench --orders 2|"cannot load" in d["error"] and d["command"] == "bench"
0|bench --orders 0 --pair-order 0 --fmm-order 1 --theta 1 --phi 1 --repetitions 1|[(r["configuration"], r["bytes"]) for r in d["rows"]] == [("ACE", d["rows"][0]["bytes"]), ("FMM-ACE", 2920 + 4 * 4096 * 216), ("FMM tables", 2920)]
0|demo --box-edge 0.01 --order 8 --levels 3:3|d["runs"][0]["far_field_error"] is None and "far_field_error_reason" in d["runs"][0]
CASES

# The divergent case says why in one line on standard error.
err=$("$tool" demo --k 6 2>&1 >/dev/null)
if [ "$(wc -l <<<"$err")" -ne 1 ] || ! grep -q '^aceops: .*k times the edge of level 2 is 12' <<<"$err"; then
  echo "demo --k 6: expected one line on k times the level edge, got: $err"; fail=1
fi
[ $fail -eq 0 ] && echo "JSON valid for every case; exit statuses and memory predictions as expected"
exit $fail
