#!/usr/bin/env bash
# A 256-pixel thumbnail of a 4096 x 4096 picture through the WIC codec under
# Wine (64-bit): the codec's scaled read beside a WIC client's other roads
# and the bound of reading the file, interleaved rounds (each run its own
# process, in an order that turns), minimum and median time. Builds what it
# needs in build/bench-win64.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-9}
source bench/wic_rounds.sh
modes=(transform scaler whole read)
wic_rounds 256 "${modes[@]}"
echo "| road to the thumbnail | min / median ms |"
echo "|---|---|"
for mode in "${modes[@]}"; do
  awk -v m="$mode" '$1 == m { print $2 }' "$work/runs.txt" | sort -n | awk -v m="$mode" '
    { t[NR] = $1 }
    END { printf "| %s | %.1f / %.1f |\n", m, t[1], t[int((NR + 1) / 2)] }'
done
