#!/usr/bin/env bash
# What a WIC client pays for asking only a picture's size: GetSize alone on
# a 4096 x 4096 picture through the WIC codec under Wine (64-bit), beside a
# full decode (every index copied) and the bound of reading the file once,
# in interleaved rounds (each run its own process, in an order that turns):
# minimum and median time, and how far the process's peak working set grew.
# Builds what it needs in build/bench-win64.
#   bench/wic_size.sh [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-9}
source bench/wic_rounds.sh
modes=(size pixels read)
wic_rounds 0 "${modes[@]}"
# median FIELD MODE: the median of column FIELD over MODE's runs; min likewise.
median() { awk -v m="$2" -v f="$1" '$1 == m { print $f }' "$work/runs.txt" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
least() { awk -v m="$2" -v f="$1" '$1 == m { print $f }' "$work/runs.txt" | sort -n | head -n 1; }
echo "| 4096 x 4096 through the codec | min / median ms | median peak growth MiB |"
echo "|---|---|---|"
for mode in "${modes[@]}"; do
  printf '| %s | %.2f / %.2f | %.1f |\n' "$mode" "$(least 2 "$mode")" "$(median 2 "$mode")" "$(median 3 "$mode")"
done
printf 'GetSize alone / full decode, medians: %.2f\n' "$(echo "$(median 2 size) / $(median 2 pixels)" | bc -l)"
