#!/usr/bin/env bash
# ecgconv --to-ecg against ImageMagick's `convert IN -colors 256` and
# pngquant on pictures the code makes, in one run: PSNR of what the machine
# would show against the original, and time. Needs the bench preset built
# (cmake --preset bench && cmake --build --preset bench), ImageMagick and
# pngquant installed (apt-get install imagemagick pngquant).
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
"$bin/bench/bench_encoder" "$bin/tools/ecgconv" "$magick" "$(command -v pngquant)" "$work"
