#!/usr/bin/env bash
# ecgconv --info on disk images against listing the same image's folders
# with mtools (`mdir -/`), a reader that exists now: the time on images of
# 10,000, 20,000 and 40,000 files (4 x 4 pictures, every other one's
# companion palette, all in one folder), and the peak memory on an image of
# a gibibyte (1,024 pictures of 1 MiB). Each image is a bare FAT16 volume
# with an MS-DOS boot sector, which both read; named .XDF, ecgconv takes it
# as a bare image. Rounds interleave the two (and --today's ecgconv, another
# build to set beside them) so drift hits all alike; medians of
# ROUNDS (default 3) wall-clock runs, peak resident memory by GNU time.
#   bench/disk_images.sh [--today ECGCONV] [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/.."
today=""
if [ "${1:-}" = "--today" ]; then
  today=$2
  shift 2
fi
rounds=${1:-3}
command -v mdir >/dev/null || { echo "mtools' mdir is needed (apt-get install mtools)" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "GNU time is needed (apt-get install time)" >&2; exit 2; }
cmake --preset bench >/dev/null && cmake --build --preset bench -j "${VEMLOT_JOBS:-4}" --target ecgconv make_disk_image >/dev/null
ecgconv=$PWD/build/bench/tools/ecgconv
make_image=$PWD/build/bench/bench/make_disk_image
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export MTOOLS_SKIP_CHECK=1

# Seconds of one run of the command, its output thrown away.
seconds() {
  local start end
  start=$EPOCHREALTIME
  "$@" >/dev/null 2>&1 || true
  end=$EPOCHREALTIME
  echo "$end - $start" | bc -l
}
median() { sort -g | awk '{ v[NR] = $1 } END { printf "%.3f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
peak_mib() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1 | awk '{ printf "%.1f", $1 / 1024 }'; }

header="files | ecgconv --info s | mdir -/ s | ecgconv / mdir"
[ -n "$today" ] && header+=" | --today s"
echo "$header"
for files in 10000 20000 40000; do
  image=$work/MANY$files.XDF
  "$make_image" "$image" files "$files"
  ours=() theirs=() earlier=()
  for _ in $(seq 1 "$rounds"); do
    ours+=("$(seconds "$ecgconv" --info "$image")")
    theirs+=("$(seconds mdir -/ -i "$image" ::)")
    [ -n "$today" ] && earlier+=("$(seconds "$today" --info "$image")")
  done
  a=$(printf '%s\n' "${ours[@]}" | median)
  b=$(printf '%s\n' "${theirs[@]}" | median)
  line="$files | $a | $b | $(echo "$a / $b" | bc -l | xargs printf '%.2f')"
  [ -n "$today" ] && line+=" | $(printf '%s\n' "${earlier[@]}" | median)"
  echo "$line"
  rm -f "$image"
done

image=$work/LARGE.XDF
"$make_image" "$image" mib 1024
echo
header="1 GiB image | ecgconv --info MiB | mdir -/ MiB"
[ -n "$today" ] && header+=" | --today MiB"
echo "$header"
line="$(stat -c %s "$image") bytes | $(peak_mib "$ecgconv" --info "$image") | $(peak_mib mdir -/ -i "$image" ::)"
[ -n "$today" ] && line+=" | $(peak_mib "$today" --info "$image")"
echo "$line"
