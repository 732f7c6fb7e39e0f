#!/usr/bin/env bash
# A double-click on an ECG picture under GNOME, Xfce and KDE, as each
# resolves it: with the desktop named (XDG_CURRENT_DESKTOP) and its own
# mimeapps list giving its viewer for the usual picture types, xdg-mime
# and GIO must name Vemlot's entry for ECG pictures and nothing else of
# ours for any other type, and `gio open` (what a file manager's
# double-click runs) must bring the picture on screen in its colours.
#   double_click_test.sh PREFIX SESSION SCREEN_SHOWS ECGCONV SAMPLES WORK
set -uo pipefail
source "$(dirname "$0")/x_session.sh"
start_session "$@"
entry=vemlot-open-picture.desktop
# desktop, its list's name, its own viewer
while read -r desktop list viewer; do
  use_home "$desktop"
  export XDG_CURRENT_DESKTOP=$desktop XDG_CONFIG_DIRS=$work/$desktop/xdg
  mkdir -p "$XDG_CONFIG_DIRS"
  printf '[Default Applications]\nimage/png=%s\nimage/jpeg=%s\n' "$viewer" "$viewer" >"$XDG_CONFIG_DIRS/$list"
  default=$(xdg-mime query default image/x-x680x0-ecg)
  [ "$default" = "$entry" ] || fail "$desktop: xdg-mime's default for ECG pictures is '$default', not $entry"
  # Read whole before it is judged: `gio mime | grep -q` fails under
  # pipefail whenever grep's early exit cuts gio off with SIGPIPE.
  gio_default=$(gio mime image/x-x680x0-ecg | head -n1)
  [ "$gio_default" = "Default application for “image/x-x680x0-ecg”: $entry" ] ||
    fail "$desktop: GIO's default for ECG pictures is not $entry: $gio_default"
  for type in image/png image/jpeg application/x-x680x0-epl text/plain application/octet-stream; do
    gio mime "$type" | grep -q vemlot && fail "$desktop: Vemlot's entry is offered for $type"
  done
  # The desktop's own choice for other pictures stays its own.
  without_us=$(XDG_DATA_DIRS=/usr/share gio mime image/png | head -n1)
  [ "$(gio mime image/png | head -n1)" = "$without_us" ] || fail "$desktop: the default for PNG changed"
  # gio open returns once the viewer is started; the bus must outlive it.
  got=$(show "$desktop" 20 sh -c 'gio open "$1" && sleep 60' sh "$work/pic.ECG")
  if [ "$got" = colours ]; then
    echo "ok: $desktop opens the picture in its colours, with $(cat "$work/$desktop.programs")"
  else
    fail "$desktop shows $got, not colours, with $(cat "$work/$desktop.programs") (its screen: $work/$desktop.png)"
  fi
done <<'DESKTOPS'
GNOME gnome-mimeapps.list org.gnome.eog.desktop
XFCE  xfce-mimeapps.list  org.xfce.ristretto.desktop
KDE   kde-mimeapps.list   org.kde.gwenview.desktop
DESKTOPS

# Where no viewer that shows the colours is installed (the launcher in an
# install without readers), the picture converted to PNG opens in the
# desktop's own viewer for PNG: Ristretto, on Xfce.
bare=$work/bare
mkdir -p "$bare/bin" "$bare/libexec/vemlot"
cp "$prefix/bin/ecgconv" "$bare/bin/" && cp "$prefix/libexec/vemlot/open-picture" "$bare/libexec/vemlot/"
use_home XFCE-bare
export XDG_CURRENT_DESKTOP=XFCE XDG_CONFIG_DIRS=$work/XFCE/xdg XDG_RUNTIME_DIR=$work/XFCE-bare/runtime
mkdir -p "$XDG_RUNTIME_DIR"
got=$(show XFCE-bare 20 sh -c '"$0" "$1" && sleep 60' "$bare/libexec/vemlot/open-picture" "$work/pic.ECG")
if [ "$got" = colours ]; then
  echo "ok: with no reader installed, XFCE opens the picture's PNG in its colours, with $(cat "$work/XFCE-bare.programs")"
else
  fail "with no reader installed, XFCE shows $got, not colours, with $(cat "$work/XFCE-bare.programs") (its screen: $work/XFCE-bare.png)"
fi
[ "$failures" -eq 0 ] || { echo "$failures failures"; exit 1; }
