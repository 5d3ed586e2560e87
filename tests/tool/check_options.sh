#!/usr/bin/env bash
# What the tool says to a person who gets its command line wrong: one line on
# standard error naming the command, the option and what it takes, nothing on
# standard output, and the exit status of that kind of mistake. Every option
# of every command is tried with a bad value and with none; the tool accepts
# --opt=value, options before the command and --version. A whole number with
# a leading 0 is read in decimal (a refusal for memory names the order read).
#   check_options.sh TOOL VERSION NOT_LIBACEOPS
# NOT_LIBACEOPS: a shared library without the entry points.
set -u
tool=$1 version=$2 not_libaceops=$3
fail=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ln -s "$not_libaceops" "$work/libother.so"

# exit status | command line | the one line on standard error, and nothing on
# standard output. NAME=VALUE words before "aceops" go to its environment;
# @WORK@ is a scratch folder.
while IFS='|' read -r status args line; do
  args=${args//@WORK@/$work} line=${line//@WORK@/$work}
  read -r -a words <<<"$args"
  assignments=()
  while [ "${words[0]}" != aceops ]; do assignments+=("${words[0]}"); words=("${words[@]:1}"); done
  words=("${words[@]:1}")
  out=$(env "${assignments[@]}" "$tool" "${words[@]}" 2>"$work/err" </dev/null); got=$?
  if [ $got -ne "$status" ] || [ -n "$out" ] || [ "$(cat "$work/err")" != "$line" ]; then
    echo "$args: exit $got (expected $status), stdout '$out'"
    echo "  stderr:   $(cat "$work/err")"
    echo "  expected: $line"
    fail=1
  fi
done <<'CASES'
2|aceops|aceops: no command given; the commands are demo, sweep, bench, check and plan; see 'aceops --help'
2|aceops frobnicate|aceops: unknown command 'frobnicate'; the commands are demo, sweep, bench, check and plan; see 'aceops --help'
2|aceops demo --order 16|aceops: demo --order takes a whole number from 0 to 15, not '16'; see 'aceops demo --help'
2|aceops demo --order -1|aceops: demo --order takes a whole number from 0 to 15, not '-1'; see 'aceops demo --help'
2|aceops demo --order four|aceops: demo --order takes a whole number from 0 to 15, not 'four'; see 'aceops demo --help'
2|aceops demo --order abc|aceops: demo --order takes a whole number from 0 to 15, not 'abc'; see 'aceops demo --help'
2|aceops demo --order 3.5|aceops: demo --order takes a whole number from 0 to 15, not '3.5'; see 'aceops demo --help'
2|aceops demo --order|aceops: demo --order needs a value: a whole number from 0 to 15; see 'aceops demo --help'
2|aceops demo --k 1 --order 2 --k|aceops: demo --k needs a value: a finite wavenumber of at least 0, per unit of length; see 'aceops demo --help'
2|aceops bench --orders ,|aceops: bench --orders needs a value: orders from 0 to 15, separated by commas; see 'aceops bench --help'
3|aceops demo --order 010 --max-memory 1|aceops: demo: the set-up of order 10 would ask for 2.1 GiB, more than the 1 bytes allowed (--max-memory); choose a smaller order, fewer levels or a smaller near width, or allow it with --max-memory 3G
3|aceops demo --order 08 --max-memory 1|aceops: demo: the set-up of order 8 would ask for 736.4 MiB, more than the 1 bytes allowed (--max-memory); choose a smaller order, fewer levels or a smaller near width, or allow it with --max-memory 1G
2|aceops demo --order=|aceops: demo --order needs a value: a whole number from 0 to 15; see 'aceops demo --help'
2|aceops demo --seed -3|aceops: demo --seed takes a whole number from 0 to 4294967295, not '-3'; see 'aceops demo --help'
2|aceops demo --seed 4294967296|aceops: demo --seed takes a whole number from 0 to 4294967295, not '4294967296'; see 'aceops demo --help'
2|aceops demo --levels 3|aceops: demo --levels takes F:L, two levels with 2 <= F <= L <= the finest level, e.g. 2:3, not '3'; see 'aceops demo --help'
2|aceops demo --levels 3:2|aceops: demo --levels takes F:L, two levels with 2 <= F <= L <= the finest level, e.g. 2:3, not '3:2'; see 'aceops demo --help'
2|aceops demo --levels 1:3|aceops: demo --levels takes F:L, two levels with 2 <= F <= L <= the finest level, e.g. 2:3, not '1:3'; see 'aceops demo --help'
2|aceops demo --levels 2:x|aceops: demo --levels takes F:L, two levels with 2 <= F <= L <= the finest level, e.g. 2:3, not '2:x'; see 'aceops demo --help'
2|aceops demo --levels 3:4|aceops: demo --levels takes F:L, two levels with 2 <= F <= L <= 3 (the finest level), e.g. 2:3, not '3:4'; see 'aceops demo --help'
2|aceops demo --finest 2 --levels 3:3|aceops: demo --levels takes F:L, two levels with 2 <= F <= L <= 2 (the finest level), e.g. 2:2, not '3:3'; see 'aceops demo --help'
2|aceops demo --finest 9|aceops: demo --finest takes a whole number from 2 to 5, not '9'; see 'aceops demo --help'
2|aceops demo --near-width 3|aceops: demo --near-width takes a whole number from 0 to 2, not '3'; see 'aceops demo --help'
2|aceops demo --k nan|aceops: demo --k takes a finite wavenumber of at least 0, per unit of length, not 'nan'; see 'aceops demo --help'
2|aceops demo --k -1|aceops: demo --k takes a finite wavenumber of at least 0, per unit of length, not '-1'; see 'aceops demo --help'
2|aceops demo --k=inf|aceops: demo --k takes a finite wavenumber of at least 0, per unit of length, not 'inf'; see 'aceops demo --help'
2|aceops demo --box-edge 0|aceops: demo --box-edge takes a positive finite length, not '0'; see 'aceops demo --help'
2|aceops demo --box-edge nan|aceops: demo --box-edge takes a positive finite length, not 'nan'; see 'aceops demo --help'
2|aceops demo --fmm-level 3|aceops: demo --fmm-level takes a level from 0 to 2, coarser than the finest level (3), not '3'; see 'aceops demo --help'
2|aceops demo --theta|aceops: demo --theta needs a value: a whole number from 0 to 200 (0 chooses 2P+2); see 'aceops demo --help'
2|aceops demo --theta -1|aceops: demo --theta takes a whole number from 0 to 200 (0 chooses 2P+2), not '-1'; see 'aceops demo --help'
2|aceops demo --max-memory 12Q|aceops: demo --max-memory takes a size such as 8G, 512M or 1000000 (bytes), not '12Q'; see 'aceops demo --help'
2|aceops demo --json=x|aceops: demo --json is a switch: give it alone, not '--json=x'; see 'aceops demo --help'
2|aceops --json=x demo|aceops: demo --json is a switch: give it alone, not '--json=x'; see 'aceops demo --help'
2|aceops demo --unknown|aceops: demo: unknown option --unknown; see 'aceops demo --help'
2|aceops demo --unknown=4|aceops: demo: unknown option --unknown; see 'aceops demo --help'
2|aceops demo extra|aceops: demo: unexpected argument 'extra'; see 'aceops demo --help'
2|aceops demo demo|aceops: demo: unexpected argument 'demo'; see 'aceops demo --help'
2|aceops --library demo|aceops: no command given; the commands are demo, sweep, bench, check and plan; see 'aceops --help'
2|aceops demo --json extra|aceops: demo: unexpected argument 'extra'; see 'aceops demo --help'
2|aceops demo --max-order 3|aceops: demo --max-order: not an option of demo (it is one of sweep); see 'aceops demo --help'
2|aceops demo --plot sweep.png|aceops: demo --plot: not an option of demo (it is one of sweep); see 'aceops demo --help'
2|aceops sweep --order 3|aceops: sweep --order: not an option of sweep (it is one of demo); see 'aceops sweep --help'
2|aceops sweep --max-order 0|aceops: sweep --max-order takes a whole number from 1 to 15, not '0'; see 'aceops sweep --help'
2|aceops sweep --max-order 16|aceops: sweep --max-order takes a whole number from 1 to 15, not '16'; see 'aceops sweep --help'
2|aceops sweep --plot /no/such/dir/x.png|aceops: sweep --plot takes a .png file name in a folder that exists and can be written to, not '/no/such/dir/x.png'; see 'aceops sweep --help'
2|aceops sweep --plot @WORK@/sweep.svg|aceops: sweep --plot takes a .png file name in a folder that exists and can be written to, not '@WORK@/sweep.svg'; see 'aceops sweep --help'
2|aceops check --sources 5 --source-file @WORK@/points.txt|aceops: check --source-file and --sources exclude each other: give one of them; see 'aceops check --help'
2|aceops bench --orders 2,x|aceops: bench --orders takes orders from 0 to 15, separated by commas, not 'x'; see 'aceops bench --help'
2|aceops bench --theta 0|aceops: bench --theta takes a whole number from 1 to 200, not '0'; see 'aceops bench --help'
2|aceops --library|aceops: --library needs a value: the file name of a libaceops.so.0; see 'aceops --help'
5|aceops --library /nonexistent/libaceops.so demo|aceops: demo: cannot load /nonexistent/libaceops.so, named by --library: cannot open shared object file: No such file or directory; name a libaceops.so.0 with --library or $ACEOPS_LIBRARY
5|ACEOPS_LIBRARY=/nonexistent/libaceops.so aceops sweep|aceops: sweep: cannot load /nonexistent/libaceops.so, named by $ACEOPS_LIBRARY: cannot open shared object file: No such file or directory; name a libaceops.so.0 with --library or $ACEOPS_LIBRARY
5|aceops --library @WORK@/libother.so bench|aceops: bench: cannot load @WORK@/libother.so, named by --library: it has no entry point ACE_ALGORITHM_1, so it is not libaceops; name a libaceops.so.0 with --library or $ACEOPS_LIBRARY
CASES

# Every option of every command, given a value no option takes and given
# none, says what it takes in words, not as a type. A FILE is loaded, not
# checked: its cases are above.
mapfile -t commands < <("$tool" --help | sed -n '/^Subcommands:/,$p' | awk 'NR > 1 && NF { print $1 }')
[ ${#commands[@]} -ge 3 ] || { echo "aceops --help lists the commands ${commands[*]}"; fail=1; }
for command in "${commands[@]}"; do
  while read -r option type; do
    [ "$type" = FILE ] && continue
    out=$("$tool" "$command" "$option" '~' 2>"$work/err" </dev/null); status=$?
    if [ $status -ne 2 ] || [ -n "$out" ] || [ "$(wc -l <"$work/err")" -ne 1 ] ||
      ! grep -qE "^aceops: $command $option takes .+, not '~'; see 'aceops $command --help'\$" "$work/err" ||
      grep -qE "takes (INT|UINT|FLOAT|TEXT)\b" "$work/err"; then
      echo "aceops $command $option '~': exit $status: $(cat "$work/err")"; fail=1
    fi
    "$tool" "$command" "$option" >/dev/null 2>"$work/err" </dev/null
    if ! grep -qE "^aceops: $command $option needs a value: .+; see" "$work/err" ||
      grep -qE "needs a value: (INT|UINT|FLOAT|TEXT)\b" "$work/err"; then
      echo "aceops $command $option: $(cat "$work/err")"; fail=1
    fi
  done < <("$tool" "$command" --help | grep -oE '^  --[a-z-]+ [^ ]+')
done

# What 0 means for the node counts is in the help, not only in a message.
for option in --theta --phi; do
  "$tool" demo --help | grep -qE "^  $option .*0, the default, chooses" ||
    { echo "aceops demo --help does not say what $option 0 does"; fail=1; }
done

# Accepted: --opt=value, global options before or after the command.
for args in "demo --order=1 --levels=2:2" "--json demo --order 1 --levels 2:2" "demo --levels 2:2 --order 1 --json"; do
  # shellcheck disable=SC2086
  "$tool" $args >/dev/null 2>&1 || { echo "aceops $args: refused (exit $?)"; fail=1; }
done

out=$("$tool" --version); status=$?
if [ $status -ne 0 ] || [ "$out" != "aceops $version" ]; then
  echo "--version: exit $status, '$out', expected 'aceops $version'"; fail=1
fi
[ $fail -eq 0 ] && echo "every bad command line is one line naming the option and what it takes; good ones are accepted"
exit $fail
