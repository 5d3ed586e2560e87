#!/usr/bin/env bash
# Fails when a C or C++ source of the tree differs from what clang-format
# makes of it with the root .clang-format. The sources are found in the tree
# itself, not through git: an unpacked archive or a machine without git is
# checked the same as a clone. Build folders (build*/, out/, as .gitignore
# has them) and .git are left out.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null ||
  { echo "check-format: clang-format is not installed (Debian: apt-get install clang-format)" >&2; exit 1; }
mapfile -d '' -t files < <(find . \( -path ./.git -o -path './build*' -o -path ./out \) -prune \
  -o -type f \( -name '*.c' -o -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)
if [ ${#files[@]} -eq 0 ]; then
  echo "check-format: found no C or C++ source under $(pwd): nothing was checked" >&2
  exit 1
fi
# Standard input closed: clang-format never waits on a terminal.
if ! clang-format --dry-run --Werror "${files[@]}" </dev/null; then
  echo "format differs: run clang-format -i on the files named above" >&2
  exit 1
fi
echo "${#files[@]} sources formatted as .clang-format asks"
