#!/usr/bin/env bash
# What a damaged file costs: a 32-byte file whose trailer claims 65535 x
# 65535 (it holds no row), through `ecgconv --thumbnail 256` and through the
# Qt 5 and Qt 6 plug-ins as a viewer reads it (scaled to 256 x 256 as a
# thumbnailer asks, and in full), beside its bound: a whole 1 x 1 picture,
# what any file of a few bytes costs the same programs. Side by side in one
# run, each the median of ROUNDS interleaved runs: CPU seconds, peak
# resident memory, and what the viewer is handed. Every run is capped at
# 12 GB of address space, so no reading of the claimed size can take the
# machine.
#   bench/damaged_files.sh [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-5}
if ! [ -x /usr/bin/time ]; then  # GNU time, for the peak memory
  sudo=; [ "$(id -u)" -ne 0 ] && sudo=sudo
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends -o DPkg::Lock::Timeout=900 \
    time >/dev/null
fi
cmake --preset bench >/dev/null && cmake --build --preset bench -j 4 >/dev/null
bin=build/bench
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '\0\0\0\0\377\377\377\377\0\0\0\0\0\0\0\0EEL .ECG\0\0\0\0\0\0\0\0' >"$work/claims.ECG"
printf '\7\0\0\0\0\0\1\0\1\0\0\0\0\0\0\0\0EEL .ECG\0\0\0\0\0\0\0\0' >"$work/whole.ECG"
[ "$(stat -c %s "$work/claims.ECG")" = 32 ] && [ "$(stat -c %s "$work/whole.ECG")" = 33 ]

# run CASE FILE COMMAND...: one run, capped; appends "CASE FILE cpu kib said".
run() {
  local case=$1 file=$2 said
  shift 2
  said=$( (ulimit -v 12000000; /usr/bin/time -f '%U %S %M' -o "$work/time" "$@" 2>/dev/null) || true)
  read -r user system kilobytes < <(tail -n 1 "$work/time")
  printf '%s\t%s\t%s\t%s\t%s\n' "$case" "$file" "$(echo "$user + $system" | bc -l)" "$kilobytes" "${said:-done}" \
    >>"$work/runs.tsv"
}

cases=("ecgconv --thumbnail 256")
for major in 5 6; do cases+=("Qt $major, scaled to 256 x 256" "Qt $major, in full"); done
for ((round = 0; round < rounds; ++round)); do
  for file in claims whole; do
    run "${cases[0]}" "$file" "$bin/tools/ecgconv" --thumbnail 256 "$work/$file.ECG" "$work/t.png"
    for major in 5 6; do
      # One reading program, the plug-in on its plug-in path, as a viewer has it.
      reader=$bin/qt/qt$major/qt_read
      QT_PLUGIN_PATH=$bin/qt/qt$major/plugins run "Qt $major, scaled to 256 x 256" "$file" "$reader" \
        "$work/$file.ECG" 256x256
      QT_PLUGIN_PATH=$bin/qt/qt$major/plugins run "Qt $major, in full" "$file" "$reader" "$work/$file.ECG"
    done
  done
done

# median CASE FILE COLUMN
median() {
  awk -F'\t' -v c="$1" -v f="$2" -v k="$3" '$1 == c && $2 == f { print $k }' "$work/runs.tsv" | sort -n |
    awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}
said() { awk -F'\t' -v c="$1" -v f="$2" '$1 == c && $2 == f { print $5; exit }' "$work/runs.tsv"; }
echo "| case | claims 65535 x 65535: CPU s | peak MiB | handed over | a whole 1 x 1 picture (bound): CPU s | peak MiB | handed over |"
echo "|---|---|---|---|---|---|---|"
for case in "${cases[@]}"; do
  printf '| %s | %.2f | %.1f | %s | %.2f | %.1f | %s |\n' "$case" \
    "$(median "$case" claims 3)" "$(echo "$(median "$case" claims 4) / 1024" | bc -l)" "$(said "$case" claims)" \
    "$(median "$case" whole 3)" "$(echo "$(median "$case" whole 4) / 1024" | bc -l)" "$(said "$case" whole)"
done
