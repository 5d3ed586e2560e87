#!/usr/bin/env bash
# aceops sweep --plot draws a PNG. When aceops-plot cannot draw, it says why
# in one line (no traceback), and so does the tool that ran it.
#   check_plot.sh TOOL LIBRARY
set -u
tool=$1 library=$2
fail=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
plot=$(dirname "$tool")/aceops-plot

"$tool" sweep --max-order 3 --finest 3 --levels 2:3 --repetitions 1 --plot "$work/sweep.png" >/dev/null 2>&1
if [ "$(head -c 8 "$work/sweep.png" | od -An -tx1 | tr -d ' \n')" != 89504e470d0a1a0a ]; then
  echo "sweep --plot wrote no PNG"; fail=1
fi
"$tool" sweep --max-order 2 --finest 3 --levels 2:2 --repetitions 1 --json >"$work/sweep.json" 2>/dev/null

# A fake matplotlib that cannot be imported.
mkdir -p "$work/python/matplotlib"
echo 'raise ImportError("planted")' >"$work/python/matplotlib/__init__.py"

# standard input (@SWEEP@: a sweep's JSON) | arguments of aceops-plot | exit status | its one line
while IFS='|' read -r input args status line; do
  read -r -a words <<<"$args"
  assignments=()
  while [ ${#words[@]} -gt 0 ] && [[ ${words[0]} == *=* && ${words[0]} != -* ]]; do
    assignments+=("${words[0]//@WORK@/$work}"); words=("${words[@]:1}")
  done
  if [ "$input" = @SWEEP@ ]; then cp "$work/sweep.json" "$work/in"; else printf '%s' "$input" >"$work/in"; fi
  env "${assignments[@]}" "$plot" "${words[@]}" <"$work/in" >/dev/null 2>"$work/err"; got=$?
  if [ $got -ne "$status" ] || [ "$(cat "$work/err")" != "$line" ]; then
    echo "aceops-plot $args <<<'$input': exit $got (expected $status)"
    echo "  stderr:   $(cat "$work/err")"
    echo "  expected: $line"
    fail=1
  fi
done <<'CASES'
foo|z.png|1|aceops-plot: standard input is not JSON (Expecting value: line 1 column 1 (char 0)); give it what 'aceops sweep --json' prints
|z.png|1|aceops-plot: standard input is empty; give it what 'aceops sweep --json' prints
[1]|z.png|1|aceops-plot: standard input is JSON but not from 'aceops sweep --json' (it has no list of runs)
{"runs": []}|z.png|1|aceops-plot: standard input holds no runs
{"runs": [{"order": 1}]}|z.png|1|aceops-plot: standard input is not from 'aceops sweep --json': a run has no ace_setup_seconds, fmm_setup_seconds, component_bytes
{"command": "sweep", "runs": [], "error": "cannot load x"}|z.png|1|aceops-plot: the sweep failed, so there is nothing to draw: cannot load x
@SWEEP@|/no/such/dir/z.png|1|aceops-plot: cannot write /no/such/dir/z.png: No such file or directory
@SWEEP@|--input /no/such/sweep.json z.png|1|aceops-plot: cannot read /no/such/sweep.json: No such file or directory
@SWEEP@||2|aceops-plot: the following arguments are required: output; see 'aceops-plot --help'
@SWEEP@|PYTHONPATH=@WORK@/python z.png|1|aceops-plot: matplotlib is missing (Debian: apt-get install python3-matplotlib)
CASES

# The tool says in its own line why nothing was drawn: a copy of it whose
# aceops-plot is missing, then one that fails with a traceback first.
mkdir "$work/bin"
cp "$tool" "$work/bin/aceops"
sweep=(--library "$library" sweep --max-order 1 --finest 3 --levels 2:2 --repetitions 1 --plot "$work/x.png")
expect_tool() {
  local line=$1 got
  "$work/bin/aceops" "${sweep[@]}" >/dev/null 2>"$work/err"; got=$?
  if [ $got -ne 1 ] || grep -qv '^aceops: ' "$work/err" || [ "$(tail -n 1 "$work/err")" != "$line" ]; then
    echo "aceops sweep --plot: exit $got (expected 1), stderr:"; cat "$work/err"
    echo "  expected, last: $line"; fail=1
  fi
}
expect_tool "aceops: sweep --plot $work/x.png: nothing drawn: aceops-plot is not beside the tool ($work/bin/aceops-plot); reinstall aceops"
printf '#!/bin/sh\necho "Traceback (most recent call last):" >&2\necho "aceops-plot: cannot write x.png: Disk quota exceeded" >&2\nexit 1\n' >"$work/bin/aceops-plot"
chmod +x "$work/bin/aceops-plot"
expect_tool "aceops: sweep --plot $work/x.png: nothing drawn: cannot write x.png: Disk quota exceeded"

[ $fail -eq 0 ] && echo "sweep --plot wrote a PNG; every failure to draw is one line"
exit $fail
