#!/usr/bin/env bash
# A folder of 20,000 pictures without palettes, as copied from a disk: the
# case-insensitive palette lookup has to look through it for every picture.
# Converting 1,000 of them, and `--info` on 1,000, beside the bound of no
# lookup at all (-p with a palette), in interleaved rounds: median and
# minimum seconds of wall time.
#   bench/big_folder.sh [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-3}
cmake --preset bench >/dev/null && cmake --build --preset bench -j 4 >/dev/null
ecgconv=build/bench/tools/ecgconv
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/disk"
# 4 x 4 pictures, each a trailer after 16 bytes of indices.
picture=$(printf '\\x%02x' {0..15})$(printf '\\0\\0\\0\\0\\0\\4\\0\\4\\0\\0\\0\\0\\0\\0\\0\\0EEL .ECG\\0\\0\\0\\0\\0\\0\\0\\0')
for i in $(seq 1 20000); do printf "$picture" >"$work/disk/P$i.ECG"; done
printf '\0\0%.0s' {1..256} >"$work/grey.EPL"
first=()
for i in $(seq 1 1000); do first+=("$work/disk/P$i.ECG"); done

# run ROW OPTIONS...: one run; appends "ROW seconds".
run() {
  local row=$1 start end
  shift
  rm -rf "$work/out" && mkdir "$work/out"
  start=$EPOCHREALTIME
  "$ecgconv" "$@" "${first[@]}" >/dev/null 2>&1 || echo "failed: $row" >&2
  end=$EPOCHREALTIME
  printf '%s\t%s\n' "$row" "$(echo "$end - $start" | bc -l)" >>"$work/runs.tsv"
}
for ((round = 0; round < rounds; ++round)); do
  run convert -o "$work/out"
  run "convert -p" -p "$work/grey.EPL" -o "$work/out"
  run info --info
  run "info -p" --info -p "$work/grey.EPL"
done

# seconds ROW: "median / min"
seconds() {
  awk -F'\t' -v r="$1" '$1 == r { print $2 }' "$work/runs.tsv" | sort -n |
    awk '{ v[NR] = $1 } END { printf "%.2f / %.2f", v[int((NR + 1) / 2)], v[1] }'
}
echo "| 1,000 of 20,000 pictures in one folder | with the lookup: median / min s | -p, no lookup (bound): median / min s |"
echo "|---|---|---|"
echo "| convert | $(seconds convert) | $(seconds "convert -p") |"
echo "| \`--info\` | $(seconds info) | $(seconds "info -p") |"
