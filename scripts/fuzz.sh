#!/usr/bin/env bash
# Runs each fuzz target of the `fuzz` preset for a bounded time from its seed
# corpus: scripts/fuzz.sh [SECONDS]. A finding fails the run and prints the
# input that found it, to be saved under fuzz/regressions/TARGET/ with a name
# that says what it shows.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=build/fuzz
work=$build/fuzz-work
rm -rf "$work"
mkdir -p "$work"
"$build/fuzz/make_seeds" "$work/seeds" >/dev/null
# Targets whose seeds other tools make (fuzz/make_TARGET_seeds.sh).
for script in fuzz/make_*_seeds.sh; do
  target=$(basename "$script" _seeds.sh)
  bash "$script" "$work/seeds/${target#make_}"
done

declare -A max_len=([trailer]=4096 [palette]=2048 [picture]=8192 [decode]=8192 [locate]=64 [encode]=8192 [diskimage]=65536 [archive]=65536 [containers]=65536)
status=0
for target in trailer palette picture decode locate encode diskimage archive containers; do
  corpus=$work/corpus-$target
  mkdir -p "$corpus"
  seeds=("$work/seeds/$target")
  [ -d "fuzz/regressions/$target" ] && seeds+=("fuzz/regressions/$target")
  echo "-- fuzz_$target for ${seconds}s"
  if ! "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -max_len="${max_len[$target]}" \
      -artifact_prefix="$work/$target-" -print_final_stats=1 "$corpus" "${seeds[@]}" \
      >"$work/$target.log" 2>&1; then
    status=1
    echo "fuzz_$target found a fault:"
    grep -E 'invariant broken|ERROR|SUMMARY' "$work/$target.log" | head -20 || tail -40 "$work/$target.log"
    for finding in "$work/$target"-*; do
      [ -f "$finding" ] || continue
      echo "input $finding:"
      od -A x -t x1z -v "$finding" | head -40
    done
  else
    grep -E 'stat::number_of_executed_units|cov:' "$work/$target.log" | tail -2
  fi
done
exit $status
