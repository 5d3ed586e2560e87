#!/usr/bin/env bash
# The format tier finds its sources in the tree, without git and without
# .git, and refuses to pass when it finds none:
#   check_format_script.sh SCRIPT
set -u
script=$1
fail=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A PATH with what the script needs and no git.
mkdir "$work/bin"
for tool in bash find sort clang-format dirname; do ln -s "$(command -v "$tool")" "$work/bin/$tool"; done

# tree | files made in it | exit status | last line
while IFS='|' read -r tree files status line; do
  mkdir -p "$work/$tree/scripts"
  cp "$script" "$work/$tree/scripts/check-format.sh"
  for file in $files; do mkdir -p "$work/$tree/$(dirname "$file")"; echo 'int x;' >"$work/$tree/$file"; done
  out=$(PATH=$work/bin "$work/$tree/scripts/check-format.sh" 2>&1 </dev/null); got=$?
  if [ $got -ne "$status" ] || [ "$(tail -n 1 <<<"$out")" != "${line//@WORK@/$work}" ]; then
    echo "$tree: exit $got (expected $status), output:"; echo "$out"
    echo "  expected last line: ${line//@WORK@/$work}"; fail=1
  fi
done <<'CASES'
empty||1|check-format: found no C or C++ source under @WORK@/empty: nothing was checked
only-builds|build/a.c build-x/b.h out/c.cpp .git/d.c|1|check-format: found no C or C++ source under @WORK@/only-builds: nothing was checked
sources|a.c src/b.cpp src/c.h build/d.c|0|3 sources formatted as .clang-format asks
CASES
[ $fail -eq 0 ] && echo "the format tier counts the tree's sources without git and refuses an empty list"
exit $fail
