#!/usr/bin/env bash
# Fails when a C or C++ source of the repository differs from what
# clang-format makes of it with the root .clang-format.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.c' '*.cpp' '*.h')
if ! clang-format --dry-run --Werror "${files[@]}"; then
  echo "format differs: run clang-format -i on the files named above" >&2
  exit 1
fi
echo "${#files[@]} sources formatted as .clang-format asks"
