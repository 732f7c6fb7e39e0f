#!/usr/bin/env bash
# What reading a PNG costs ecgconv --to-ecg in memory (peak resident size, by
# GNU time) and time: a real 20000 x 20000 RGB picture against the 3 bytes a
# pixel its RGB pixels take, and PNG files of a few hundred bytes that claim
# 65535 x 65535 or 20000 x 20000 and hold almost nothing, against their size.
# Needs the bench preset built:
#   cmake --preset bench && cmake --build --preset bench
# and installs GNU time when it is missing.
# ECGCONV=path runs another build of ecgconv on the same files, to compare.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! [ -x /usr/bin/time ]; then
  sudo=; [ "$(id -u)" -ne 0 ] && sudo=sudo
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq -o DPkg::Lock::Timeout=900 \
    --no-install-recommends time >/dev/null
fi
bin=build/bench
ecgconv=${ECGCONV:-$bin/tools/ecgconv}
[ -x "$ecgconv" ] && [ -x "$bin/bench/make_png" ] || { echo "build the bench preset first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$bin/bench/make_png" rgb 20000 20000 "$work/real.png"
"$bin/bench/make_png" bomb 65535 65535 "$work/bomb-65535.png"
"$bin/bench/make_png" bomb 20000 20000 "$work/bomb-20000.png"

# run NAME PIXELS FILE ARGUMENTS...: one row of the table. Each run gets at
# most 8 GiB of address space and 120 s of CPU, so a reader that would take
# the machine's memory (one that held the claimed size at once would take
# 23 GB on the 65535 x 65535 file) fails on its own instead of starving the
# machine.
run() {
  local name=$1 pixels=$2 file=$3
  shift 3
  local status=0
  (ulimit -v 8388608 -t 120; /usr/bin/time -f '%M %e' -o "$work/time" "$ecgconv" "$@" "$file" >"$work/out" 2>&1) ||
    status=$?
  local kb seconds said
  read -r kb seconds < <(tail -n 1 "$work/time")
  said=$(head -c 200 "$work/out" | tr '\n' ' ' | sed -e "s|$work/||g" -e 's/ *$//')
  printf '| %s | %s | %s | %d | %.0f | %.2f | %.2f | %s |\n' "$name" "$(echo "$*" | sed "s|$work/||g")" "$(stat -c %s "$file")" \
    "$status" "$(echo "$kb / 1024" | bc -l)" "$(echo "$kb * 1024 / $pixels" | bc -l)" "$seconds" "$said"
}
mkdir -p "$work/ecg"
echo '| file | arguments | bytes | status | peak MiB | peak bytes a claimed pixel | seconds | said |'
echo '|---|---|---|---|---|---|---|---|'
run "real 20000 x 20000 RGB" 400000000 "$work/real.png" --to-ecg --info
run "real 20000 x 20000 RGB" 400000000 "$work/real.png" --to-ecg --force -o "$work/ecg"
run "bomb 65535 x 65535 RGBA" 4294836225 "$work/bomb-65535.png" --to-ecg --info
run "bomb 65535 x 65535 RGBA" 4294836225 "$work/bomb-65535.png" --to-ecg --force -o "$work/ecg"
run "bomb 20000 x 20000 RGBA" 400000000 "$work/bomb-20000.png" --to-ecg --info
run "bomb 20000 x 20000 RGBA" 400000000 "$work/bomb-20000.png" --to-ecg --force -o "$work/ecg"
echo
echo "Peak is the largest resident size GNU time saw; the RGB pixels alone take 3 bytes a pixel,"
echo "and --to-ecg adds the picture's 1 byte a pixel of indices and the encoder's own tables."
