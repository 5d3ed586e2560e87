#!/usr/bin/env bash
# The README's first C block is the whole C example host, byte for byte:
#   check_readme_example.sh README.md examples/minimal_host.c
set -euo pipefail
readme=$1 example=$2
block=$(mktemp)
trap 'rm -f "$block"' EXIT
# The lines between the first "```c" and the next "```".
awk '!found && $0 == "```c" {found = 1; inside = 1; next}
     inside && $0 == "```" {exit}
     inside {print}' "$readme" >"$block"
if ! cmp -s "$block" "$example"; then
  echo "the first C block of $readme differs from $example:"
  diff -u "$example" "$block" || true
  exit 1
fi
echo "the first C block of $readme is $example"
