#!/usr/bin/env bash
# A 256-pixel thumbnail of a 4096 x 4096 picture through the WIC codec under
# Wine (64-bit): the codec's scaled read beside a WIC client's other roads
# and the bound of reading the file, interleaved rounds (each run its own
# process, in an order that turns), minimum and median time. Builds what it
# needs in build/bench-win64.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-9}
cmake --preset win64 -B build/bench-win64 -DVEMLOT_BENCH=ON -DVEMLOT_TESTS=OFF >/dev/null
cmake --build build/bench-win64 --target vemlot_wic bench_wic >/dev/null
bin=$PWD/build/bench-win64/bin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
wineboot --init >/dev/null 2>&1
wine regsvr32 /s "$bin/VemlotWic.dll"
picture=$(winepath -w "$work/hues.ecg")
wine "$bin/bench_wic.exe" make "$picture" 4096
modes=(transform scaler whole read)
for ((round = 0; round < rounds; ++round)); do
  for ((i = 0; i < ${#modes[@]}; ++i)); do
    wine "$bin/bench_wic.exe" "${modes[(i + round) % ${#modes[@]}]}" "$picture" 256
  done
done >"$work/runs.txt"
echo "| road to the thumbnail | min / median ms |"
echo "|---|---|"
for mode in "${modes[@]}"; do
  awk -v m="$mode" '$1 == m { print $2 }' "$work/runs.txt" | sort -n | awk -v m="$mode" '
    { t[NR] = $1 }
    END { printf "| %s | %.1f / %.1f |\n", m, t[1], t[int((NR + 1) / 2)] }'
done
