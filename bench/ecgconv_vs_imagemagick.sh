#!/usr/bin/env bash
# ecgconv's PNGs against what a user would make instead, on the same pixels
# and colours: ImageMagick's `png8:` from a PPM of the picture (timed in
# interleaved rounds with ecgconv's default), and ecgconv --best against
# `optipng -o7` and `oxipng -o max` run on ImageMagick's file (oxipng where
# the system has it: Debian 12 has none). Every output is checked to show
# exactly the picture's pixels. Prints one table, with whether each target
# holds: the default no larger than png8:, within 15 % of --best, in at most
# 0.15 of png8:'s time; --best the smallest, no slower than the optimisers.
# `ecgconv --format bmp` is timed beside them: starting ecgconv, decoding and
# writing the pixels uncompressed, the floor under the default's time.
# Needs the bench preset built:
#   cmake --preset bench && cmake --build --preset bench
# and installs ImageMagick and optipng when they are missing.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=build/bench
ecgconv=$bin/tools/ecgconv
[ -x "$ecgconv" ] || { echo "build the bench preset first" >&2; exit 1; }
if ! [ -x /usr/bin/convert ] || ! command -v optipng >/dev/null; then
  sudo=; [ "$(id -u)" -ne 0 ] && sudo=sudo
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq -o DPkg::Lock::Timeout=900 \
    --no-install-recommends imagemagick optipng >/dev/null
fi
# Debian's ImageMagick 6 is /usr/bin/convert; an earlier `convert` on PATH may be something else.
magick=/usr/bin/convert
oxipng=$(command -v oxipng || true)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Milliseconds a command takes, its output thrown away.
milliseconds() {
  local start end
  start=$EPOCHREALTIME
  "$@" >/dev/null 2>&1
  end=$EPOCHREALTIME
  echo "($end - $start) * 1000" | bc -l
}
median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
size() { stat -c %s "$1"; }
ratio() { printf '%.3f' "$(echo "$1 / $2" | bc -l)"; }
at_most() { [ "$(echo "$1 <= $2" | bc -l)" = 1 ] && echo yes || echo NO; }
# Whether a PNG shows exactly the pixels of the PPM.
same() { [ "$(compare -metric AE "$1" "$2" null: 2>&1)" = 0 ]; }

printf '| picture | default bytes | png8: bytes | --best bytes | optipng -o7 bytes | oxipng -o max bytes '
printf '| default ms | png8: ms | --best ms | optipng ms | oxipng ms '
printf '| default / png8: bytes | default / --best bytes | default / png8: ms | BMP ms | BMP / png8: ms | targets met |\n'
printf '|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n'
# KIND WIDTH HEIGHT ROUNDS: sky (a gradient in bands, banded blocks, a disc), scene (drawn art of
# flat areas, outlines, dithered gradients), flat (about 20 colours), dithered, photo (quantised to
# 256 colours), noise, hues (smooth hues with a dithered band).
for row in "sky 768 512 7" "scene 768 512 7" "flat 512 512 7" "dithered 512 512 7" "photo 1024 768 5" \
           "noise 512 512 7" "photo 4096 4096 3" "hues 4096 4096 3"; do
  read -r kind width height rounds <<<"$row"
  name=$kind-${width}x$height
  mkdir -p "$work/$name/best" "$work/$name/bmp"
  picture=$work/$name/$name.ECG pixmap=$work/$name/$name.ppm
  "$bin/bench/make_picture" "$kind" "$width" "$height" "$picture" "$pixmap"
  ours=() theirs=() bests=() bmps=()
  for round in $(seq "$rounds"); do
    # Each contender first in turn, so drift in the machine's speed falls on all alike.
    if [ $((round % 2)) = 1 ]; then
      ours+=("$(milliseconds "$ecgconv" --force "$picture")")
      theirs+=("$(milliseconds "$magick" "$pixmap" "png8:$work/$name/magick.png")")
    else
      theirs+=("$(milliseconds "$magick" "$pixmap" "png8:$work/$name/magick.png")")
      ours+=("$(milliseconds "$ecgconv" --force "$picture")")
    fi
    bmps+=("$(milliseconds "$ecgconv" --format bmp --force -o "$work/$name/bmp" "$picture")")
    [ "$round" -le 3 ] && bests+=("$(milliseconds "$ecgconv" --best --force -o "$work/$name/best" "$picture")")
  done
  o=$(printf '%s\n' "${ours[@]}" | median)
  t=$(printf '%s\n' "${theirs[@]}" | median)
  b=$(printf '%s\n' "${bests[@]}" | median)
  floor=$(printf '%s\n' "${bmps[@]}" | median)
  cp "$work/$name/magick.png" "$work/$name/optipng.png"
  optipng_ms=$(milliseconds optipng -quiet -o7 "$work/$name/optipng.png")
  pngs=("$work/$name/$name.png" "$work/$name/best/$name.png" "$work/$name/magick.png" "$work/$name/optipng.png")
  oxipng_ms=- oxipng_bytes=-
  if [ -n "$oxipng" ]; then
    cp "$work/$name/magick.png" "$work/$name/oxipng.png"
    oxipng_ms=$(printf '%.0f' "$(milliseconds "$oxipng" -q -o max "$work/$name/oxipng.png")")
    oxipng_bytes=$(size "$work/$name/oxipng.png")
    pngs+=("$work/$name/oxipng.png")
  fi
  for png in "${pngs[@]}"; do
    same "$png" "$pixmap" || { echo "$png does not show the picture's pixels" >&2; exit 1; }
  done
  ours_bytes=$(size "$work/$name/$name.png") best_bytes=$(size "$work/$name/best/$name.png")
  magick_bytes=$(size "$work/$name/magick.png") optipng_bytes=$(size "$work/$name/optipng.png")
  met=()
  [ "$(at_most "$ours_bytes" "$magick_bytes")" = yes ] || met+=("default larger than png8:")
  [ "$(at_most "$ours_bytes" "$best_bytes * 1.15")" = yes ] || met+=("default over 1.15 x --best")
  [ "$(at_most "$o" "$t * 0.15")" = yes ] || met+=("default over 0.15 x png8:'s time")
  [ "$(at_most "$best_bytes" "$optipng_bytes")" = yes ] || met+=("--best larger than optipng")
  [ "$oxipng_bytes" = - ] || [ "$(at_most "$best_bytes" "$oxipng_bytes")" = yes ] || met+=("--best larger than oxipng")
  [ "$oxipng_ms" = - ] || [ "$(at_most "$b" "$oxipng_ms")" = yes ] || met+=("--best slower than oxipng")
  [ "$(at_most "$b" "$optipng_ms")" = yes ] || met+=("--best slower than optipng")
  verdict=all; [ ${#met[@]} = 0 ] || verdict="$(IFS=';'; echo "${met[*]}" | sed 's/;/; /g')"
  printf '| %s %s x %s | %s | %s | %s | %s | %s | %.1f | %.1f | %.0f | %.0f | %s | %s | %s | %s | %.1f | %s | %s |\n' \
    "$kind" "$width" "$height" "$ours_bytes" "$magick_bytes" "$best_bytes" "$optipng_bytes" "$oxipng_bytes" \
    "$o" "$t" "$b" "$optipng_ms" "$oxipng_ms" "$(ratio "$ours_bytes" "$magick_bytes")" \
    "$(ratio "$ours_bytes" "$best_bytes")" "$(ratio "$o" "$t")" "$floor" "$(ratio "$floor" "$t")" "$verdict"
done
echo
echo "Times are medians of interleaved rounds of whole runs (ecgconv and convert started as a user"
echo "starts them; 3 rounds at 4096 x 4096, 5 or 7 otherwise), --best of the first 3, the"
echo "optimisers once each; BMP is ecgconv --format bmp in the same rounds. Every file above shows exactly the picture's pixels (ImageMagick's compare)."
[ -n "$oxipng" ] || echo "oxipng: not installed (Debian 12 has no package of it); --best is compared with optipng only."
