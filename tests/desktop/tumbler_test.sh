#!/usr/bin/env bash
# Xfce's thumbnail path on the installed pieces, as Thunar takes it: Tumbler's
# own daemon on a private session bus, asked over D-Bus for a picture's
# thumbnail, running the installed thumbnailer entry through its
# desktop-thumbnailer plugin (unsandboxed, so the companion palette serves).
#   tumbler_test.sh PREFIX TUMBLERD SAME_PNG_PIXELS SAMPLES WORK
set -euo pipefail
prefix=$1 tumblerd=$2 same_png_pixels=$3 samples=$4 work=$5

if [ -z "${VEMLOT_PRIVATE_BUS:-}" ]; then
  rm -rf "$work"
  mkdir -p "$work"
  # Only what the test sets reaches the daemon: no user's bus, cache or settings.
  exec env -i PATH="$prefix/bin:/usr/bin:/bin" HOME="$work/home" XDG_DATA_HOME="$work/data" \
    XDG_DATA_DIRS="$prefix/share:/usr/share" XDG_CACHE_HOME="$work/cache" XDG_CONFIG_HOME="$work/config" \
    TMPDIR=/tmp VEMLOT_PRIVATE_BUS=1 dbus-run-session -- bash "$0" "$@"
fi

mkdir -p "$work/home" "$work/data/mime" "$work/cache" "$work/config" "$work/pictures" "$work/alone"
cp -r "$prefix/share/mime/packages" "$work/data/mime/"
update-mime-database "$work/data/mime"
cp "$samples/vemlot.ECG" "$samples/vemlot.EPL" "$work/pictures/"
cp "$samples/vemlot.ECG" "$work/alone/"
printf 'not a picture, only named like one' >"$work/pictures/broken.ECG"
# What the thumbnail must be: ecgconv's, in the palette's colours, not the
# grey ramp's.
ecgconv --thumbnail 128 "$work/pictures/vemlot.ECG" "$work/colour.png"
ecgconv --thumbnail 128 "$work/alone/vemlot.ECG" "$work/grey.png"

"$tumblerd" >"$work/tumblerd.log" 2>&1 &
daemon=$!
trap 'kill "$daemon" 2>/dev/null || true' EXIT
gdbus wait --session --timeout 20 org.freedesktop.thumbnails.Thumbnailer1
# Tumbler sends Ready, Error and Finished to the caller alone, so only a bus
# monitor sees them beside gdbus's call.
dbus-monitor --session "type='signal',interface='org.freedesktop.thumbnails.Thumbnailer1'" >"$work/signals.log" 2>&1 &
monitor=$!
trap 'kill "$daemon" "$monitor" 2>/dev/null || true' EXIT
for _ in $(seq 50); do grep -q 'NameAcquired\|member=' "$work/signals.log" 2>/dev/null && break; sleep 0.1; done
sleep 0.5

uris=() types=()
for picture in "$work/pictures/vemlot.ECG" "$work/pictures/broken.ECG"; do
  uris+=("'file://$picture'")
  types+=("'$(gio info -a standard::content-type "$picture" | sed -n 's/^ *standard::content-type: //p')'")
done
echo "types: ${types[*]}"
list() { local IFS=,; echo "[$*]"; }
gdbus call --session --dest org.freedesktop.thumbnails.Thumbnailer1 \
  --object-path /org/freedesktop/thumbnails/Thumbnailer1 \
  --method org.freedesktop.thumbnails.Thumbnailer1.Queue "$(list "${uris[@]}")" "$(list "${types[@]}")" normal default 0

for _ in $(seq 200); do grep -q 'member=Finished' "$work/signals.log" && break; sleep 0.1; done
failed=0
check() {
  if "$@"; then echo "ok: $description"; else echo "FAILED: $description"; failed=1; fi
}
description="Tumbler finished the request"
check grep -q 'member=Finished' "$work/signals.log"
# Whether a signal MEMBER named URI among its arguments.
signalled() {
  awk -v member="member=$1" -v uri="\"$2\"" '
    /^signal / { inside = index($0, member) > 0; next }
    inside && index($0, uri) { found = 1 }
    END { exit !found }' "$work/signals.log"
}
description="Tumbler said the sample's thumbnail is ready"
check signalled Ready "file://$work/pictures/vemlot.ECG"
description="Tumbler gave an error for the file that is no picture"
check signalled Error "file://$work/pictures/broken.ECG"
description="...and none for the sample"
check test "$(signalled Error "file://$work/pictures/vemlot.ECG"; echo $?)" = 1

thumbnail="$work/cache/thumbnails/normal/$(printf '%s' "file://$work/pictures/vemlot.ECG" | md5sum | cut -d' ' -f1).png"
description="the thumbnail is in the cache, in the palette's colours"
check "$same_png_pixels" "$thumbnail" "$work/colour.png"
description="...and not in the grey ramp"
check test "$("$same_png_pixels" "$thumbnail" "$work/grey.png" >/dev/null; echo $?)" = 1
broken="$work/cache/thumbnails/normal/$(printf '%s' "file://$work/pictures/broken.ECG" | md5sum | cut -d' ' -f1).png"
description="no thumbnail for the file that is no picture"
check test ! -e "$broken"

if [ "$failed" -ne 0 ]; then
  echo "== D-Bus signals"; cat "$work/signals.log"
  echo "== tumblerd"; cat "$work/tumblerd.log"
fi
exit "$failed"
