#!/usr/bin/env bash
# Runs the Windows build's tests under wine in a fresh, temporary prefix:
#   tests/windows/run-tests.sh BUILD_DIR [ctest arguments...]
set -euo pipefail
build=$1
shift
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/aceops-wine.XXXXXX")
export WINEPREFIX
cleanup() {
  # Wait for wine to finish writing the prefix before it goes.
  wineserver -w || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
ctest --test-dir "$build" --output-on-failure "$@"
