#!/usr/bin/env bash
# Runs a Windows program under wine 64-bit, quietly and without a display:
#   tests/windows/wine-run.sh PROGRAM.exe [ARGUMENTS...]
# The prefix is $WINEPREFIX (tests/windows/run-tests.sh makes a temporary one
# and keeps one server for all its tests), else a per-user one under $TMPDIR.
# Results go to standard output with the carriage returns of Windows text
# mode removed; the program's messages and wine's go to standard error. When
# the program ends with a nonzero status, a last line on standard error names
# it, the status and what wine said: a program that wine could not start or
# keep running may have printed nothing at all.
# shellcheck source-path=SCRIPTDIR
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
export WINEPREFIX=${WINEPREFIX:-${TMPDIR:-/tmp}/aceops-wine-$(id -u)}
. "$here/wine-env.sh"

# Under run-tests.sh its server is running and this returns at once. Run
# alone, the server that serves this program stays a while after it, so the
# next test does not start while it shuts down.
wine_start_server 60
wine_prepare_prefix

scratch=$(mktemp -d "${TMPDIR:-/tmp}/aceops-wine-run.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
# Both streams pass through as they come and are kept, to say afterwards
# whether the program said anything and what wine said.
mkfifo "$scratch/stderr"
tee "$scratch/stderr.log" <"$scratch/stderr" >&2 &
tee_pid=$!
set +e
"${wine_run[@]}" "$@" 2>"$scratch/stderr" | tr -d '\r' | tee "$scratch/stdout.log"
statuses=("${PIPESTATUS[@]}")
set -e
wait "$tee_pid"
status=0
for s in "${statuses[@]}"; do [ "$status" -ne 0 ] || status=$s; done
[ "$status" -ne 0 ] || exit 0

if [ "$status" -gt 128 ] && [ "$status" -le 192 ]; then
  how="was killed by signal SIG$(kill -l $((status - 128)))"
else
  how="ended with status $status"
fi
# wine's own lines: "wine: ...", "wine client error:...", "wineserver: ...",
# and its debug channels' "err:..." (after a thread number once there is one).
said=$(tr -d '\r' <"$scratch/stderr.log" |
  grep -E '^(wine[a-z]*( client error)?:|([0-9a-f]{4}:)?(err|fixme|warn):)' | tail -n 3 | paste -sd '|' || true)
if [ -n "$said" ]; then
  what="wine said: $said"
elif [ -s "$scratch/stdout.log" ] || [ -s "$scratch/stderr.log" ]; then
  what="wine said nothing; the program's output above says why"
else
  what="the program printed nothing and wine said nothing"
fi
echo "wine-run: ${1##*/} ${*:2} $how; $what. Run it alone: $0$(printf ' %q' "$@")" >&2
exit "$status"
