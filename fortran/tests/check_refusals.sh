#!/usr/bin/env bash
# Every refusal of the Fortran module is one line on standard error, starting
# with "aceops: " and naming the call and what was found, nothing on standard
# output, and exit status 65 (checked mode on, which the trapped host needs):
#   check_refusals.sh REFUSALS_PROGRAM
set -u
program=$1
fail=0
while IFS='|' read -r case expected; do
  err=$(mktemp)
  out=$(ACEOPS_CHECK=1 "$program" "$case" 2>"$err"); status=$?
  if [ $status -ne 65 ] || [ -n "$out" ] || [ "$(wc -l <"$err")" -ne 1 ] || ! grep -qF -- "aceops: $expected" "$err"; then
    echo "case $case: exit $status, stdout '$out', stderr:"; cat "$err"; fail=1
  fi
  rm -f "$err"
done <<'CASES'
method|ACE_ALGORITHM_1: method = 'TRELK     X' has characters after the tenth
int64-vector|describe: element (2) of an int64 array is 2147483648, outside int32
int64-section|describe: element (7) of an int64 array is -2147483649, outside int32
int64-transposed|describe: element (2, 11) of an int64 array is 9223372036854775807, outside int32
int64-matrix-below|describe: element (1, 2) of an int64 array is -2147483649, outside int32
record-field|set_ace_operators: AceOperators%order = 3000000000 does not fit the record's int32 field
lower-bound-trap|ACE_ALGORITHM_1: BoxRanges.first_box(2)..last_box(2) = 2..9: box 2 of level 2 is the child of no box of level 1
CASES
[ $fail -eq 0 ] && echo "every refusal: one line, exit status 65"
exit $fail
