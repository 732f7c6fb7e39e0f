#!/usr/bin/env bash
# Makes the PNG writer's benchmark pictures in DIR: NAME.ECG with NAME.EPL,
# and NAME.ppm, the same pixels in those colours for the peers. Varied as
# people's pictures are: photographs, wallpapers, flat art, icons and pixel
# art enlarged by repeating pixels, a text screenshot, and the drawn X680x0
# scenes bench/make_picture makes. The outside pictures come from Debian's
# packages, installed here for the benchmark only and never shipped
# (mate-backgrounds, gnome-backgrounds: CC BY-SA and GPL artwork;
# adwaita-icon-theme; pingus-data, frozen-bubble-data: game artwork; the
# text is /usr/share/common-licenses/GPL-3 set in DejaVu Sans Mono); true
# colour ones are made ECG pictures by ecgconv --to-ecg with its defaults.
#
#   bash bench/picture_set.sh DIR [NAME...]   (the bench preset built)
#
# Prints "NAME WIDTH HEIGHT" a picture made; with NAMEs only those.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$1
shift
wanted=" $* "
bin=build/bench
ecgconv=$bin/tools/ecgconv
[ -x "$ecgconv" ] || { echo "build the bench preset first" >&2; exit 1; }
packages=(imagemagick libvips-tools mate-backgrounds gnome-backgrounds adwaita-icon-theme pingus-data
          frozen-bubble-data fonts-dejavu-core)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=; [ "$(id -u)" -ne 0 ] && sudo=sudo
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq -o DPkg::Lock::Timeout=900 \
    --no-install-recommends "${missing[@]}" >/dev/null
fi
magick=/usr/bin/convert
mate=/usr/share/backgrounds/mate gnome=/usr/share/backgrounds/gnome icons=/usr/share/icons/Adwaita
pingus=/usr/share/games/pingus/data/images frozen=/usr/share/games/frozen-bubble/gfx
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# NAME from a true colour PNG: its ECG picture by ecgconv's encoder, and what
# that picture shows as a PPM.
from_png() {
  local name=$1 png=$2
  "$ecgconv" --to-ecg --force -o "$out" "$png" >/dev/null 2>&1  # $png is named NAME.png
  "$ecgconv" --format bmp --force -o "$work" "$out/$name.ECG" >/dev/null 2>&1
  "$magick" "$work/$name.bmp" "$out/$name.ppm"
}
# NAME from a picture FILE shrunk to cover WIDTH x HEIGHT and cropped to it.
photo() {
  local name=$1 file=$2 width=$3 height=$4
  "$magick" "$file" -background white -flatten -resize "${width}x${height}^" -gravity center \
    -extent "${width}x${height}" \
    -depth 8 "PNG24:$work/$name.png"
  from_png "$name" "$work/$name.png"
}
# NAME from an SVG wallpaper rendered at WIDTH (libvips; ImageMagick here reads no SVG).
drawing() {
  local name=$1 file=$2 width=$3 height=$4
  vips thumbnail "$file" "$work/$name-full.png" "$width" --height "$height" --size force
  "$magick" "$work/$name-full.png" -background white -flatten -depth 8 "PNG24:$work/$name.png"
  from_png "$name" "$work/$name.png"
}
# NAME from art FILE on BACKGROUND, each pixel repeated SCALE times each way.
enlarged() {
  local name=$1 file=$2 scale=$3 background=$4
  "$magick" "$file" -background "$background" -flatten -scale "$((scale * 100))%" -depth 8 \
    "PNG24:$work/$name.png"
  from_png "$name" "$work/$name.png"
}
# NAME: a terminal's worth of text, smoothed as a screen shows it.
text_screen() {
  local name=$1 width=$2 height=$3
  head -n 46 /usr/share/common-licenses/GPL-3 >"$work/text.txt"
  "$magick" -size "${width}x${height}" xc:'#fdfdfd' -fill '#202428' -font DejaVu-Sans-Mono -pointsize 13 \
    -annotate +8+16 "$(cat "$work/text.txt")" -depth 8 "PNG24:$work/$name.png"
  from_png "$name" "$work/$name.png"
}
made() {
  local name=$1 kind=$2 width=$3 height=$4
  "$bin/bench/make_picture" "$kind" "$width" "$height" "$out/$name.ECG" "$out/$name.ppm"
}

while read -r name how source a b c; do
  [ -z "$name" ] && continue
  [ "$wanted" = "  " ] || [[ $wanted == *" $name "* ]] || continue
  case $how in
    photo) photo "$name" "$source" "$a" "$b" ;;
    drawing) drawing "$name" "$source" "$a" "$b" ;;
    enlarged) enlarged "$name" "$source" "$a" "$b" ;;
    text) text_screen "$name" "$a" "$b" ;;
    made) made "$name" "$source" "$a" "$b" ;;
  esac
  read -r width height < <("$ecgconv" --info "$out/$name.ECG" | sed -n 's/.*picture \([0-9]*\) x \([0-9]*\).*/\1 \2/p')
  echo "$name $width $height"
done <<EOF
photo-ladybird photo $mate/nature/LadyBird.jpg 1024 768
photo-portrait photo $mate/nature/YellowFlower.jpg 768 1024
photo-storm photo $mate/nature/Storm.jpg 1024 768
photo-garden photo $mate/nature/Garden.jpg 1920 1200
photo-elephants photo $mate/abstract/Elephants_3840x2160.jpg 3840 2160
wallpaper-blobs drawing $gnome/blobs-l.svg 4096 4096
wallpaper-symbolic photo $gnome/symbolic-l.webp 4096 4096
wallpaper-adwaita photo $gnome/adwaita-l.webp 2560 1440
wallpaper-stripes photo $mate/desktop/Stripes.png 1920 1200
wallpaper-waves photo $mate/abstract/Waves.png 1920 1080
flat-drool drawing $gnome/drool-l.svg 1024 768
flat-editor photo $frozen/level_editor.png 640 480
icon-pictures-8x enlarged $icons/48x48/places/folder-pictures.png 8 white
icon-trash-24x enlarged $icons/16x16/places/user-trash.png 24 white
icon-home-16x enlarged $icons/32x32/places/user-home.png 16 #3465a4
pixel-walker-2x enlarged $pingus/pingus/player0/walker.png 2 #204060
pixel-tree-2x enlarged $pingus/groundpieces/ground/misc/tree.png 2 #70a0c0
text-screen text - 1024 768
scene-768 made scene 768 512
sky-768 made sky 768 512
EOF
