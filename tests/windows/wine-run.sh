#!/usr/bin/env bash
# Runs a Windows program under wine 64-bit, quietly and without a display:
#   tests/windows/wine-run.sh PROGRAM.exe [ARGUMENTS...]
# The prefix is $WINEPREFIX (tests/windows/run-tests.sh makes a temporary one
# and keeps one server for all its tests), else a per-user one under $TMPDIR.
# Results go to standard output with the carriage returns of Windows text
# mode removed; wine's own messages go to standard error.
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

"$wine" "$@" | tr -d '\r'
