#!/usr/bin/env bash
# The limits the example method host holds each level to are the error terms
# its source states, not looser ones: P = 6, k = 0.63, finest edge 1, so
#   ACE, level of edge e:   (sqrt(3)/4)^7 exp(k sqrt(3)/2 e)
#                           = 2.5e-2, 8.5e-3, 4.9e-3 on levels 2, 3, 4;
#   hybrid level 2:         2 (ka)^7 / 7!, ka = k sqrt(3)/2 x (child edge 2) / 2,
#                           = 7.3e-4 (the same over 6! would be 5.1e-3, and
#                           would pass a host that breaks the normalisation);
#   total:                  the largest of the levels it runs.
# Each printed limit must be the one of this table.
#   check_method_host_limits.sh METHOD_HOST
set -euo pipefail
out=$("$1")
# "configuration level limit" for every level row, then "configuration total limit".
found=$(awk '/^[A-Z].*\(P = /{run++} /^  [0-9]+ /{if ($NF == "ok" || $NF == "FAILED") print run, $1, $(NF-1)}
  /total from the incoming stores/{print run, "total", $(NF-1)}' <<<"$out")
expected="1 2 2.5e-02
1 3 8.5e-03
1 4 4.9e-03
1 total 2.5e-02
2 2 7.3e-04
2 3 8.5e-03
2 4 4.9e-03
2 total 8.5e-03"
if [ "$found" != "$expected" ]; then
  echo "the method host's limits differ from their error terms:"
  diff <(echo "$expected") <(echo "$found") || true
  exit 1
fi
echo "the method host's limits are the error terms its source states"
