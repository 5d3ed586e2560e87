#!/usr/bin/env bash
# Runs the Windows build's tests under wine in a fresh, temporary prefix:
#   tests/windows/run-tests.sh BUILD_DIR [ctest arguments...]
#
# One wine server serves the whole run: it is started here, persistent, the
# prefix is made before ctest starts (ctest lists the tests under wine too),
# and the server is stopped once ctest is done. Started by the first test
# instead, the server shut down whenever no test was running, first of all
# right after the prefix was made, while the tests that had waited for the
# prefix all started at once; some of them were refused or cut off (see
# wine-env.sh).
# shellcheck source-path=SCRIPTDIR
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$1
shift
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/aceops-wine.XXXXXX")
export WINEPREFIX
. "$here/wine-env.sh"

cleanup() {
  # Ends the server and any wine process a test left behind, then waits for
  # the server to go before its prefix does.
  "$wineserver" -k 2>/dev/null || true
  "$wineserver" -w 2>/dev/null || true
  # Debian's server keeps its socket in a directory of its own under the
  # temporary directory, named in the prefix; nothing else removes it.
  local dir
  dir=$(cat "$WINEPREFIX/wineserver" 2>/dev/null || true)
  if [[ $dir =~ ^wine-[A-Za-z0-9]{6}$ ]]; then rm -rf "${TMPDIR:-/tmp}/$dir"; fi
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

if [ "${#wine_run[@]}" -eq 1 ]; then
  echo "run-tests: address randomisation cannot be turned off here (setarch -R is refused):" \
    "about one wine start in 4000 may fail with \"failed to map the shared user data\"" >&2
fi
wine_start_server forever
wine_prepare_prefix || {
  echo "run-tests: no test ran: wine could not make its prefix (above); check that wine64 runs:" \
    "$wine wineboot --init" >&2
  exit 1
}
ctest --test-dir "$build" --output-on-failure "$@"
