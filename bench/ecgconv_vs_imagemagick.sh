#!/usr/bin/env bash
# ecgconv turning a 4096 x 4096 picture into PNG, against what a user would
# do instead: ImageMagick on the same raw 8-bit body. Needs the bench preset
# built and ImageMagick installed (apt-get install imagemagick).
set -euo pipefail
cd "$(dirname "$0")/.."
bin=build/bench
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bin/bench/make_picture" 4096 4096 "$work/big.ECG" "$work/body.raw"
# Debian's ImageMagick 6 is /usr/bin/convert; an earlier `convert` on PATH may be something else.
magick=
for candidate in /usr/bin/convert /usr/bin/magick; do [ -x "$candidate" ] && { magick=$candidate; break; }; done
[ -n "$magick" ] || { echo "ImageMagick is not installed (apt-get install imagemagick)" >&2; exit 1; }

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
seconds() { local s e; s=$(date +%s.%N); "$@" >/dev/null 2>&1; e=$(date +%s.%N); echo "$e - $s" | bc; }

ours=() theirs=()
for _ in 1 2 3 4 5 6 7; do
  ours+=("$(seconds "$bin/tools/ecgconv" --force -o "$work" "$work/big.ECG")")
  theirs+=("$(seconds "$magick" -size 4096x4096 -depth 8 gray:"$work/body.raw" "$work/magick.png")")
done
o=$(printf '%s\n' "${ours[@]}" | median)
t=$(printf '%s\n' "${theirs[@]}" | median)
printf 'ecgconv     %6.3f s  %9d bytes\n' "$o" "$(stat -c %s "$work/big.png")"
printf 'ImageMagick %6.3f s  %9d bytes\n' "$t" "$(stat -c %s "$work/magick.png")"
printf 'time ratio (ecgconv / ImageMagick) %.2f, target at most 1\n' "$(echo "$o / $t" | bc -l)"
