#!/usr/bin/env bash
# The tool turns every bad command line into one line on standard error,
# starting with "aceops: ", and exit status 2; it accepts --opt=value, options
# before the command and --version.
#   check_options.sh TOOL VERSION
set -u
tool=$1 version=$2
fail=0
expect_usage_error() {
  local err out status
  err=$(mktemp)
  out=$("$tool" "$@" 2>"$err"); status=$?
  if [ $status -ne 2 ] || [ -n "$out" ] || [ "$(wc -l <"$err")" -ne 1 ] || ! grep -q '^aceops: ' "$err"; then
    echo "aceops $*: exit $status, stdout '$out', stderr:"; cat "$err"; fail=1
  fi
  rm -f "$err"
}
while read -r -a args; do
  expect_usage_error "${args[@]}"
done <<'CASES'
frobnicate
demo --order 16
demo --order -1
demo --order four
demo --order
demo --order=
demo --levels 3
demo --levels 3:2
demo --levels 1:3
demo --levels 2:x
demo --finest 9
demo --near-width 3
demo --k nan
demo --k -1
demo --k=inf
demo --box-edge 0
demo --fmm-level 3
demo --theta
demo --max-memory 12Q
demo --unknown
demo --unknown=4
demo extra
demo --max-order 3
demo --plot sweep.png
sweep --order 3
sweep --max-order 0
sweep --max-order 16
CASES
expect_usage_error

# Accepted: --opt=value, global options before or after the command.
for args in "demo --order=1 --levels=2:2" "--json demo --order 1 --levels 2:2" "demo --levels 2:2 --order 1 --json"; do
  # shellcheck disable=SC2086
  "$tool" $args >/dev/null 2>&1 || { echo "aceops $args: refused (exit $?)"; fail=1; }
done

out=$("$tool" --version); status=$?
if [ $status -ne 0 ] || [ "$out" != "aceops $version" ]; then
  echo "--version: exit $status, '$out', expected 'aceops $version'"; fail=1
fi
out=$("$tool" --library /nonexistent/libaceops.so demo 2>&1); status=$?
if [ $status -ne 1 ] || ! grep -q 'cannot load' <<<"$out"; then echo "missing library: exit $status: $out"; fail=1; fi
[ $fail -eq 0 ] && echo "bad options are refused with one line; good ones are accepted"
exit $fail
