#!/usr/bin/env bash
# ecgconv --to-ecg against ImageMagick's `convert IN -colors 256` (its
# default dither and Floyd-Steinberg) and pngquant, in one run: plain PSNR,
# SSIM and blurred PSNR of what the machine would show against the
# original, and time, on pictures the code makes and on crops of Debian's
# GNOME wallpapers where gnome-backgrounds is installed. Needs the bench
# preset built (cmake --preset bench && cmake --build --preset bench),
# ImageMagick and pngquant installed (apt-get install imagemagick pngquant
# gnome-backgrounds).
#
#   bash bench/encoder_vs_peers.sh [--today ECGCONV] [--crops DIR]
#
# --today adds another build of ecgconv to the table; --crops writes crops of the
# sky from each tool into DIR (docs/ecgconv.md shows them).
set -euo pipefail
cd "$(dirname "$0")/.."
bin=build/bench
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Debian's ImageMagick 6 is /usr/bin/convert; an earlier `convert` on PATH may be something else.
magick=
for candidate in /usr/bin/convert /usr/bin/magick; do [ -x "$candidate" ] && { magick=$candidate; break; }; done
[ -n "$magick" ] || { echo "ImageMagick is not installed (apt-get install imagemagick)" >&2; exit 1; }
command -v pngquant >/dev/null || { echo "pngquant is not installed (apt-get install pngquant)" >&2; exit 1; }
# The wallpapers (CC BY-SA 3.0, read here, never shipped) are 4096 x 4096
# renders; shrunk to a quarter and cropped to 1024 x 768, as a screen shows
# them. Those marked smooth are gradients and soft shading, where bands show.
pictures=()
backgrounds=/usr/share/backgrounds/gnome
if [ -d "$backgrounds" ]; then
  for entry in adwaita-l:smooth truchet-l:smooth wood-l grid-l pixels-l; do
    name=${entry%%:*}
    [ -f "$backgrounds/$name.webp" ] || continue
    "$magick" "$backgrounds/$name.webp" -resize 25% -crop 1024x768+0+0 +repage -depth 8 "PNG24:$work/$name.png"
    pictures+=("gnome ${name%-l}=$work/$name.png${entry#"$name"}")
  done
else
  echo "gnome-backgrounds is not installed: only the pictures the benchmark makes" >&2
fi
"$bin/bench/bench_encoder" "$bin/tools/ecgconv" "$magick" "$(command -v pngquant)" "$work" "$@" "${pictures[@]}"
