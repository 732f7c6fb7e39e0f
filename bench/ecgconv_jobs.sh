#!/usr/bin/env bash
# ecgconv -j: a batch of 2,000 pictures of 384 x 256 (a scene with its
# palette) converted by one process with -j 1, -j 8 and -j N (the
# processors here), and split over 8 processes with `xargs -P 8`, the peer
# a user has without -j, in interleaved rounds. Prints wall and CPU seconds, files a
# second and the speed-up over -j 1, and checks that -j N wrote every file
# byte for byte as -j 1 did. Needs the bench preset built:
#   cmake --preset bench && cmake --build --preset bench
# Usage: bench/ecgconv_jobs.sh [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/.."
bin=build/bench
ecgconv=$PWD/$bin/tools/ecgconv
[ -x "$ecgconv" ] || { echo "build the bench preset first" >&2; exit 1; }
rounds=${1:-3}
files=2000
jobs=$(nproc)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/in"
"$bin/bench/make_picture" scene 384 256 "$work/in/p0.ECG" "$work/p0.ppm"
for i in $(seq 1 $((files - 1))); do
  cp "$work/in/p0.ECG" "$work/in/p$i.ECG"
  cp "$work/in/p0.EPL" "$work/in/p$i.EPL"
done
ls "$work"/in/*.ECG >"$work/list"

# run NAME: one timed run of the function NAME into a fresh $work/out-NAME;
# appends "wall user+sys" (seconds, its children's CPU included) to $work/times-NAME.
run() {
  local name=$1 out=$work/out-$1 timing
  rm -rf "$out" && mkdir "$out"
  timing=$( { TIMEFORMAT='%R %U %S'; time "$name" "$out" >/dev/null 2>&1 || echo "$name failed" >&2; } 2>&1)
  awk '{printf "%s %.2f\n", $1, $2 + $3}' <<<"$timing" >>"$work/times-$name"
}
one() { "$ecgconv" -j 1 -o "$1" $(cat "$work/list"); }
eight() { "$ecgconv" -j 8 -o "$1" $(cat "$work/list"); }
many() { "$ecgconv" -j "$jobs" -o "$1" $(cat "$work/list"); }
split() { xargs -P 8 -n $((files / 8)) "$ecgconv" -j 1 -o "$1" <"$work/list"; }

for round in $(seq "$rounds"); do
  # The order turns each round, so drift in the machine's speed falls on all alike.
  case $((round % 4)) in
    1) order="one eight many split" ;;
    2) order="eight many split one" ;;
    3) order="many split one eight" ;;
    0) order="split one eight many" ;;
  esac
  for name in $order; do run "$name"; done
done
diff -r "$work/out-one" "$work/out-many" >/dev/null || { echo "-j $jobs wrote other bytes than -j 1" >&2; exit 1; }
[ "$(ls "$work/out-many" | wc -l)" -eq "$files" ] || { echo "-j $jobs did not write every file" >&2; exit 1; }

median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
minimum() { sort -g | head -n 1; }
base=$(cut -d' ' -f1 "$work/times-one" | median)
printf '%-22s %12s %12s %10s %9s %9s\n' "$files x 384 x 256" "wall min s" "wall med s" "CPU med s" "files/s" speed-up
for name in one eight many split; do
  case $name in one) label="-j 1" ;; eight) label="-j 8" ;; many) label="-j $jobs" ;; split) label="xargs -P 8 (-j 1 each)" ;; esac
  wall_min=$(cut -d' ' -f1 "$work/times-$name" | minimum)
  wall=$(cut -d' ' -f1 "$work/times-$name" | median)
  cpu=$(cut -d' ' -f2 "$work/times-$name" | median)
  printf '%-22s %12.2f %12.2f %10.2f %9.0f %9.2f\n' "$label" "$wall_min" "$wall" "$cpu" \
    "$(echo "$files / $wall" | bc -l)" "$(echo "$base / $wall" | bc -l)"
done
