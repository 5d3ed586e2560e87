#!/usr/bin/env bash
# The README's first C block is the whole C example host, byte for byte, and
# every line of its first Fortran block is a line of the Fortran example:
#   check_readme_example.sh README.md examples/minimal_host.c examples/far_field_host.f90
set -euo pipefail
readme=$1 c_example=$2 fortran_example=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The lines between the first "```LANGUAGE" and the next "```".
block() {
  awk -v open="\`\`\`$1" '!found && $0 == open {found = 1; inside = 1; next}
       inside && $0 == "```" {exit}
       inside {print}' "$readme"
}
fail=0
block c >"$work/c"
if ! cmp -s "$work/c" "$c_example"; then
  echo "the first C block of $readme differs from $c_example:"
  diff -u "$c_example" "$work/c" || true
  fail=1
fi
block fortran | sed 's/^ *//' | grep -v '^$' >"$work/fortran" || true
[ -s "$work/fortran" ] || { echo "$readme has no Fortran block"; fail=1; }
sed 's/^ *//' "$fortran_example" >"$work/fortran_example"
while IFS= read -r line; do
  grep -qxF -- "$line" "$work/fortran_example" || { echo "not in $fortran_example: $line"; fail=1; }
done <"$work/fortran"
[ $fail -eq 0 ] && echo "the README shows $c_example whole and lines of $fortran_example"
exit $fail
