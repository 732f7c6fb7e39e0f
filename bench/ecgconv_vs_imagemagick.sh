#!/usr/bin/env bash
# ecgconv's PNGs against what a user would make instead, on the same pixels
# and colours: ImageMagick's `png8:` from a PPM of the picture (timed in
# interleaved rounds with ecgconv), and once each, ecgconv --best against
# `optipng -o7` run on ImageMagick's file. Every output is checked to show
# exactly the picture's colours. Needs the bench preset built:
#   cmake --preset bench && cmake --build --preset bench
# and installs ImageMagick and optipng when they are missing.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=build/bench
ecgconv=$bin/tools/ecgconv
[ -x "$ecgconv" ] || { echo "build the bench preset first" >&2; exit 1; }
if ! [ -x /usr/bin/convert ] || ! command -v optipng >/dev/null; then
  sudo=; [ "$(id -u)" -ne 0 ] && sudo=sudo
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends imagemagick optipng >/dev/null
fi
# Debian's ImageMagick 6 is /usr/bin/convert; an earlier `convert` on PATH may be something else.
magick=/usr/bin/convert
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
# Whether a PNG shows exactly the pixels of the PPM.
same() { [ "$(compare -metric AE "$1" "$2" null: 2>&1)" = 0 ] && echo yes || echo NO; }

printf '%-16s %9s %9s %5s %8s %8s %5s | %9s %9s %5s %8s %8s\n' picture ecgconv png8: size ms png8:ms time \
  --best optipng size ms ms
printf '%-16s %9s %9s %5s %8s %8s %5s | %9s %9s %5s %8s %8s\n' "" bytes bytes ratio "" "" ratio bytes "-o7 bytes" \
  ratio --best optipng
for row in "scene 512 512 7" "scene 768 512 7" "noise 512 512 7" "hues 4096 4096 3"; do
  read -r kind width height rounds <<<"$row"
  name=$kind-${width}x$height
  mkdir -p "$work/$name" "$work/$name/best"
  picture=$work/$name/$name.ECG pixmap=$work/$name/$name.ppm
  "$bin/bench/make_picture" "$kind" "$width" "$height" "$picture" "$pixmap"
  ours=() theirs=()
  for _ in $(seq "$rounds"); do
    ours+=("$(milliseconds "$ecgconv" --force "$picture")")
    theirs+=("$(milliseconds "$magick" "$pixmap" "png8:$work/$name/magick.png")")
  done
  o=$(printf '%s\n' "${ours[@]}" | median)
  t=$(printf '%s\n' "${theirs[@]}" | median)
  best_ms=$(milliseconds "$ecgconv" --best --force -o "$work/$name/best" "$picture")
  cp "$work/$name/magick.png" "$work/$name/optipng.png"
  optipng_ms=$(milliseconds optipng -quiet -o7 "$work/$name/optipng.png")
  ours_png=$work/$name/$name.png best_png=$work/$name/best/$name.png
  for png in "$ours_png" "$best_png" "$work/$name/magick.png" "$work/$name/optipng.png"; do
    [ "$(same "$png" "$pixmap")" = yes ] || { echo "$png does not show the picture's pixels" >&2; exit 1; }
  done
  printf '%-16s %9d %9d %5.2f %8.1f %8.1f %5.3f | %9d %9d %5.2f %8.0f %8.0f\n' "$name" \
    "$(size "$ours_png")" "$(size "$work/$name/magick.png")" \
    "$(echo "$(size "$ours_png") / $(size "$work/$name/magick.png")" | bc -l)" "$o" "$t" "$(echo "$o / $t" | bc -l)" \
    "$(size "$best_png")" "$(size "$work/$name/optipng.png")" \
    "$(echo "$(size "$best_png") / $(size "$work/$name/optipng.png")" | bc -l)" "$best_ms" "$optipng_ms"
done
echo "Targets: size ratio at most 1 and time ratio at most 0.15 against png8:; times are medians of"
echo "interleaved rounds (3 for 4096 x 4096, 7 otherwise), --best and optipng once each. Every file"
echo "above shows exactly the picture's pixels (checked with ImageMagick's compare)."
