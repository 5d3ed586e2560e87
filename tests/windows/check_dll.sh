#!/usr/bin/env bash
# aceops.dll exports exactly the four entry points by name, imports exactly
# the run time's five functions from libifcoremd.dll, and needs no DLL but
# that one and Windows' own (no libstdc++, libgcc or winpthread DLLs).
set -euo pipefail
objdump=$1
dll=$2
table=$("$objdump" -p "$dll")
fail=0

exports=$(awk '/^\[Ordinal\/Name Pointer\] Table/ {on = 1; next}
               on && /^\t\[ *[0-9]+\]/ {print $NF; next}
               on {on = 0}' <<<"$table" | sort)
expected=$(printf '%s\n' ACE_ALGORITHM_1 ACE_ALGORITHM_3_1 FMM_ACE_ALGORITHM_1 FMM_ACE_ALGORITHM_3 | sort)
if [ "$exports" != "$expected" ]; then
  echo "exports differ from the four entry points:"; echo "$exports"; fail=1
fi

# "<dll> <function>" for every import.
imports=$(awk '/^\tDLL Name:/ {dll = $3; next}
               dll != "" && /^\t[0-9a-f]+\t/ {print dll, $NF; next}
               /^$/ {dll = ""}' <<<"$table")
runtime=$(awk 'tolower($1) == "libifcoremd.dll" {print $2}' <<<"$imports" | sort)
expected=$(printf '%s\n' for_check_mult_overflow64 for_alloc_allocatable for_allocate \
  for_dealloc_allocatable for_cpstr | sort)
if [ "$runtime" != "$expected" ]; then
  echo "imports from libifcoremd.dll differ from the five run-time functions:"; echo "$runtime"; fail=1
fi
for dll in $(awk '{print tolower($1)}' <<<"$imports" | sort -u); do
  case $dll in
    libifcoremd.dll | kernel32.dll | msvcrt.dll | ntdll.dll | user32.dll | advapi32.dll | \
    ucrtbase.dll | api-ms-win-*.dll) ;;
    *) echo "needs a DLL that is neither the run time's nor Windows': $dll"; fail=1 ;;
  esac
done

[ $fail -eq 0 ] && echo "exports, run-time imports and needed DLLs as expected"
exit $fail
