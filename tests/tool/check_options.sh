#!/usr/bin/env bash
# The tool turns bad options into a clear message and exit status 2.
set -u
tool=$1
fail=0
expect_usage_error() {
  local out status
  out=$("$tool" "$@" 2>&1 >/dev/null); status=$?
  if [ $status -ne 2 ] || ! grep -q '^aceops: ' <<<"$out"; then
    echo "aceops $*: exit $status, message: $out"; fail=1
  fi
}
expect_usage_error
expect_usage_error frobnicate
expect_usage_error demo --order 16
expect_usage_error demo --order -1
expect_usage_error demo --order four
expect_usage_error demo --levels 3
expect_usage_error demo --levels 3:2
expect_usage_error demo --levels 1:3
expect_usage_error demo --finest 9
expect_usage_error demo --near-width 3
expect_usage_error demo --k nan
expect_usage_error demo --k -1
expect_usage_error demo --fmm-level 3
expect_usage_error demo --theta
expect_usage_error sweep --max-order 0
expect_usage_error demo --unknown
out=$("$tool" --library /nonexistent/libaceops.so demo 2>&1); status=$?
if [ $status -ne 1 ] || ! grep -q 'cannot load' <<<"$out"; then echo "missing library: exit $status: $out"; fail=1; fi
[ $fail -eq 0 ] && echo "bad options are refused with a message"
exit $fail
