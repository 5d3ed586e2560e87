#!/usr/bin/env bash
# Runs a Windows program under wine 64-bit, quietly and without a display.
# The prefix is $WINEPREFIX (tests/windows/run-tests.sh makes a temporary
# one), else a per-user one under $TMPDIR. Results go to standard output with
# the carriage returns of Windows text mode removed; wine's own messages go to
# standard error.
set -euo pipefail
export WINEPREFIX=${WINEPREFIX:-${TMPDIR:-/tmp}/aceops-wine-$(id -u)}
export WINEDEBUG=-all
# No Mono or Gecko install prompts when the prefix is made.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
unset DISPLAY WAYLAND_DISPLAY
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)
export WINELOADER=$wine

# Parallel tests must not each build the prefix.
mkdir -p "$WINEPREFIX"
ready=$WINEPREFIX/.aceops-ready
if [ ! -e "$ready" ]; then
  flock "$WINEPREFIX" bash -c '[ -e "$1" ] || { "$2" wineboot --init && touch "$1"; }' \
    _ "$ready" "$wine" >/dev/null 2>&1
fi
"$wine" "$@" | tr -d '\r'
