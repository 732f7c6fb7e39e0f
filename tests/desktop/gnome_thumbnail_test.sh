#!/usr/bin/env bash
# GNOME's thumbnail path on the installed pieces, as Nautilus takes it.
#   gnome_thumbnail_test.sh PREFIX GNOME_THUMBNAIL SAMPLES WORK
#
# GNOME runs a thumbnailer in a bubblewrap sandbox that shows it /usr and
# the picture alone, so the installed ecgconv must sit below /usr. Rather
# than install into the system, the test runs in a mount namespace of its
# own where PREFIX is bound over /usr/local: there the install is what
# `cmake --install --prefix /usr/local` would have made, and nothing outside
# sees it.
set -euo pipefail
prefix=$1 gnome_thumbnail=$2 samples=$3 work=$4

if [ -z "${VEMLOT_PRIVATE_MOUNTS:-}" ]; then
  as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(--map-root-user)
  exec unshare "${as_root[@]}" --mount --propagation private env VEMLOT_PRIVATE_MOUNTS=1 bash "$0" "$@"
fi
mount --bind "$prefix" /usr/local

rm -rf "$work"
mkdir -p "$work/pictures" "$work/alone" "$work/data" "$work/cache" "$work/home"
cp "$samples/vemlot.ECG" "$samples/vemlot.EPL" "$work/pictures/"
cp "$samples/vemlot.ECG" "$work/alone/"
env -i PATH=/usr/local/bin:/usr/bin:/bin update-mime-database /usr/local/share/mime

# Outside the sandbox ecgconv finds the companion palette; inside, only the
# picture is there, so GNOME's thumbnail is the grey-ramp one.
/usr/local/bin/ecgconv --thumbnail 128 "$work/pictures/vemlot.ECG" "$work/colour.png"
/usr/local/bin/ecgconv --thumbnail 128 "$work/alone/vemlot.ECG" "$work/grey.png"

env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$work/home" XDG_DATA_HOME="$work/data" \
  XDG_DATA_DIRS=/usr/local/share:/usr/share XDG_CACHE_HOME="$work/cache" TMPDIR=/tmp \
  "$gnome_thumbnail" "$work/pictures/vemlot.ECG" "$work/grey.png" "$work/colour.png"
