# What bench/wic_size.sh and bench/wic_thumbnail.sh share, sourced by them:
# the codec and bench_wic built for 64-bit Windows in build/bench-win64, a
# Wine prefix of the run's own (removed on exit) with the codec registered,
# and a 4096 x 4096 picture in it, $picture. Then `wic_rounds SIDE MODE...`
# runs bench_wic ROUNDS times for each MODE, each run its own process, in an
# order that turns round by round so that no mode always goes first; their
# lines go to $work/runs.txt.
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

wic_rounds() {
  local side=$1
  shift
  local modes=("$@") round i
  for ((round = 0; round < rounds; ++round)); do
    for ((i = 0; i < ${#modes[@]}; ++i)); do
      wine "$bin/bench_wic.exe" "${modes[(i + round) % ${#modes[@]}]}" "$picture" "$side"
    done
  done >"$work/runs.txt"
}
