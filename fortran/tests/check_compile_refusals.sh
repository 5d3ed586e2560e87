#!/usr/bin/env bash
# What describe refuses at compile time, and what it takes, as the README
# says: each statement is compiled in a host of its own against the module.
#   check_compile_refusals.sh FORTRAN_COMPILER MODULE_FOLDER
set -u
fc=$1 modules=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
while IFS='|' read -r verdict statement; do
  cat >"$work/host.f90" <<HOST
subroutine host(tree, fb, fixed, readonly)
    use, intrinsic :: iso_c_binding, only: c_int32_t
    use aceops
    implicit none
    type(BoxRanges), intent(inout) :: tree
    integer(c_int32_t), allocatable, intent(inout) :: fb(:)
    integer(c_int32_t), intent(inout) :: fixed(0:3)
    integer(c_int32_t), intent(in) :: readonly(0:3)
    $statement
end subroutine host
HOST
  if "$fc" -std=f2018 -fimplicit-none -I "$modules" -c "$work/host.f90" -o "$work/host.o" >"$work/log" 2>&1; then
    result=compiles
  elif grep -q "There is no specific subroutine for the generic .describe." "$work/log"; then
    result=refused
  else
    result="fails otherwise: $(grep -m1 Error "$work/log")"
  fi
  if [ "$result" != "$verdict" ]; then
    echo "$statement: expected $verdict, $result"; fail=1
  fi
done <<'CASES'
compiles|call describe(tree%first_box, fb)
compiles|call describe(tree%first_box, fixed, 0)
compiles|call describe(tree%first_box, fb(1:3), 1)
compiles|call describe(tree%first_box, fixed, lbound(fixed, 1))
refused|call describe(tree%first_box, fixed, lbound(fixed))
refused|call describe(tree%first_box, fixed)
refused|call describe(tree%first_box, fb(1:3))
refused|call describe(tree%first_box, fb + 1, 0)
refused|call describe(tree%first_box, int(fb, c_int32_t), 0)
refused|call describe(tree%first_box, readonly, 0)
refused|call describe(tree%first_box, fb([1, 3]), 1)
CASES
[ $fail -eq 0 ] && echo "describe takes and refuses at compile time what the README says"
exit $fail
