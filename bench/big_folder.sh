#!/usr/bin/env bash
# A folder of 20,000 pictures without palettes, as copied from a disk: the
# case-insensitive palette lookup has to look through it for every picture.
# Converting 1,000 of them and `--info` on 1,000, before (REF, by default the
# last revision before the lookup kept one listing per folder and run) and
# after (this tree's bench build), beside the bound of no lookup at all
# (-p with a palette). Seconds of wall time, one run each.
#   bench/big_folder.sh [REF]
set -euo pipefail
cd "$(dirname "$0")/.."
ref=${1:-e4d2de5}
cmake --preset bench >/dev/null && cmake --build --preset bench -j 4 >/dev/null
after=build/bench before=build/bench-before
bench/build_revision.sh "$ref" "$before"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/disk"
# 4 x 4 pictures, each a trailer after 16 bytes of indices.
picture=$(printf '\\x%02x' {0..15})$(printf '\\0\\0\\0\\0\\0\\4\\0\\4\\0\\0\\0\\0\\0\\0\\0\\0EEL .ECG\\0\\0\\0\\0\\0\\0\\0\\0')
for i in $(seq 1 20000); do printf "$picture" >"$work/disk/P$i.ECG"; done
printf '\0\0%.0s' {1..256} >"$work/grey.EPL"
first=()
for i in $(seq 1 1000); do first+=("$work/disk/P$i.ECG"); done

seconds() {
  local start end
  rm -rf "$work/out" && mkdir "$work/out"
  start=$EPOCHREALTIME
  "$@" >/dev/null 2>&1 || echo "failed: $*" >&2
  end=$EPOCHREALTIME
  printf '%9.2f' "$(echo "$end - $start" | bc -l)"
}

printf '%-40s %9s %9s\n' "20,000 pictures in the folder" before after
for row in "convert 1,000|-o $work/out" "convert 1,000 with -p (no lookup)|-p $work/grey.EPL -o $work/out" \
           "--info on 1,000|--info"; do
  IFS='|' read -r name options <<<"$row"
  printf '%-40s' "$name"
  for tree in "$before" "$after"; do
    # shellcheck disable=SC2086 # the options are words
    seconds "$tree/tools/ecgconv" $options "${first[@]}"
  done
  printf '\n'
done
