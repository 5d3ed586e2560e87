#!/usr/bin/env bash
# libaceops.so exports exactly the four entry points, imports the five
# run-time functions without defining them, needs libaceops_hostrt.so, and is
# named libaceops.so.0, with libaceops.so beside it for hosts that load that.
set -euo pipefail
lib=$1
fail=0
defined=$(nm -D --defined-only "$lib" | awk '{print $NF}' | sort)
expected=$(printf '%s\n' ACE_ALGORITHM_1 ACE_ALGORITHM_3_1 FMM_ACE_ALGORITHM_1 FMM_ACE_ALGORITHM_3 | sort)
if [ "$defined" != "$expected" ]; then
  echo "exported symbols differ from the four entry points:"; echo "$defined"; fail=1
fi
undefined=$(nm -D --undefined-only "$lib" | awk '{print $NF}')
for f in for_check_mult_overflow64 for_alloc_allocatable for_allocate for_dealloc_allocatable for_cpstr; do
  if ! grep -qx "$f" <<<"$undefined"; then echo "missing import: $f"; fail=1; fi
done
dynamic=$(readelf -d "$lib")
if ! grep -q 'NEEDED.*\[libaceops_hostrt.so\]' <<<"$dynamic"; then
  echo "libaceops_hostrt.so is not a needed library"; fail=1
fi
if ! grep -q 'SONAME.*\[libaceops.so.0\]' <<<"$dynamic"; then
  echo "the SONAME is not libaceops.so.0"; fail=1
fi
for name in libaceops.so.0 libaceops.so; do
  if [ ! "$(dirname "$lib")/$name" -ef "$lib" ]; then echo "$name does not lead to $lib"; fail=1; fi
done
[ $fail -eq 0 ] && echo "exports, imports and needed libraries as expected"
exit $fail
