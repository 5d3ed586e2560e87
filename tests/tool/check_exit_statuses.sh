#!/usr/bin/env bash
# The exit statuses 'aceops --help' lists are the ones the README and the
# changelog list, word for word (line breaks and backquotes aside).
#   check_exit_statuses.sh TOOL README CHANGELOG
set -u
tool=$1
fail=0
statuses=$("$tool" --help | sed -n 's/^Exit status: \(.*\)\.$/\1/p')
[ -n "$statuses" ] || { echo "aceops --help lists no exit status"; exit 1; }
for doc in "$2" "$3"; do
  if ! tr -d '`' <"$doc" | tr -s ' \n' ' ' | grep -qF "Exit status: $statuses."; then
    echo "$doc does not say 'Exit status: $statuses.'"; fail=1
  fi
done
[ $fail -eq 0 ] && echo "README and changelog list the exit statuses of aceops --help"
exit $fail
