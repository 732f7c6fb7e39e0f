#!/usr/bin/env bash
# What a damaged file costs: a 32-byte file whose trailer claims 65535 x
# 65535 (it holds no row), through `ecgconv --thumbnail 256` and through the
# Qt 5 and Qt 6 plug-ins as a viewer reads it (scaled to 256 x 256 as a
# thumbnailer asks, and in full), before (REF, by default the last revision
# before the shared imaging core) and after (this tree's bench build), side
# by side in one run: CPU seconds, peak resident memory, and the bytes of the
# image handed to the viewer. Every run is capped at 12 GB of address space
# so the old code cannot take the machine.
#   bench/damaged_files.sh [REF]
set -euo pipefail
cd "$(dirname "$0")/.."
ref=${1:-e4d2de5}
if ! [ -x /usr/bin/time ]; then  # GNU time, for the peak memory
  sudo=; [ "$(id -u)" -ne 0 ] && sudo=sudo
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends -o DPkg::Lock::Timeout=900 \
    time >/dev/null
fi
cmake --preset bench >/dev/null && cmake --build --preset bench -j 4 >/dev/null
after=build/bench before=build/bench-before
bench/build_revision.sh "$ref" "$before"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '\0\0\0\0\377\377\377\377\0\0\0\0\0\0\0\0EEL .ECG\0\0\0\0\0\0\0\0' >"$work/claims.ECG"
[ "$(stat -c %s "$work/claims.ECG")" = 32 ]

# Runs "$@" capped, printing CPU seconds, peak memory and what it said.
measure() {
  local said
  said=$( (ulimit -v 12000000; /usr/bin/time -f '%U %S %M' -o "$work/time" "$@" 2>/dev/null) || true)
  read -r user system kilobytes < <(tail -n 1 "$work/time")
  printf '%8.2f %10.1f  %s\n' "$(echo "$user + $system" | bc -l)" "$(echo "$kilobytes / 1024" | bc -l)" \
    "${said:-done}"
}

printf '%-34s %-7s %8s %10s  %s\n' case code "CPU s" "peak MiB" "result"
for tree in "$before" "$after"; do
  code=$([ "$tree" = "$before" ] && echo before || echo after)
  printf '%-34s %-7s ' "ecgconv --thumbnail 256" "$code"
  measure "$tree/tools/ecgconv" --thumbnail 256 "$work/claims.ECG" "$work/t.png"
  for major in 5 6; do
    # One reading program for both trees; only the plug-in differs.
    reader=$after/qt$major/qt_read
    for scaled in 256x256 ""; do
      printf '%-34s %-7s ' "Qt $major read ${scaled:-in full}" "$code"
      QT_PLUGIN_PATH=$tree/qt$major/plugins measure "$reader" "$work/claims.ECG" $scaled
    done
  done
done
