#!/usr/bin/env bash
# aceops sweep --plot draws a PNG.
set -eu
tool=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$tool" sweep --max-order 3 --finest 3 --levels 2:3 --plot "$work/sweep.png" >/dev/null 2>&1
[ "$(head -c 8 "$work/sweep.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] \
  || { echo "no PNG written"; exit 1; }
echo "sweep --plot wrote a PNG"
