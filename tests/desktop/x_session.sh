# What the tests that run real viewers share (sourced): an X server of their
# own (Xvfb), a private home and D-Bus session bus for each program, the
# install at PREFIX as the session's data, and a program judged by what the
# screen shows.
#
# A test script sources it and calls start_session with its own arguments.

# Takes the arguments every such test has, makes the pictures and starts X.
#   start_session PREFIX SESSION SCREEN_SHOWS ECGCONV SAMPLES WORK
start_session() {
  prefix=$1 session=$2 screen_shows=$3 ecgconv=$4 samples=$5 work=$6
  # Where the install keeps the imlib2 loader and the Qt 5 plug-ins, below
  # the architecture's library folder.
  imlib2_loader_dir=$(cd "$prefix" && echo lib/*/imlib2/loaders)
  qt5_plugin_dir=$(cd "$prefix" && echo lib/*/qt5/plugins)
  failures=0
  make_pictures
  start_x
}

fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# The sample as $work/pic.ECG beside pic.EPL, and ecgconv's PNGs of it in
# its colours ($work/colours.png) and in the grey ramp ($work/grey.png).
# Needs ecgconv and samples too.
make_pictures() {
  rm -rf "$work" && mkdir -p "$work/grey"
  cp "$samples/vemlot.ECG" "$work/pic.ECG" && cp "$samples/vemlot.EPL" "$work/pic.EPL"
  cp "$samples/vemlot.ECG" "$work/grey/pic.ECG"
  "$ecgconv" -o "$work" "$work/pic.ECG" >/dev/null && mv "$work/pic.png" "$work/colours.png"
  "$ecgconv" -o "$work/grey" "$work/grey/pic.ECG" >/dev/null && mv "$work/grey/pic.png" "$work/grey.png"
}

# Starts Xvfb on a display nobody uses and exports DISPLAY; it ends with the
# script.
start_x() {
  source "$(dirname "${BASH_SOURCE[0]}")/../host/x_display.sh"
  start_display "$work"
}

# The session's settings, with a home of its own under $work/NAME.
use_home() {
  export HOME=$work/$1/home
  rm -rf "$HOME"
  mkdir -p "$HOME"
  export XDG_CONFIG_HOME=$HOME/.config XDG_CACHE_HOME=$HOME/.cache XDG_DATA_HOME=$HOME/.local/share
  export XDG_DATA_DIRS=$prefix/share:/usr/share
  export GDK_PIXBUF_MODULE_FILE=$session/all-loaders.cache
  export IMLIB2_LOADER_PATH=$prefix/$imlib2_loader_dir
  export QT_PLUGIN_PATH=$prefix/$qt5_plugin_dir
  export NO_AT_BRIDGE=1
}

# What the screen shows of the picture: "colours", "grey" (ecgconv's PNGs
# $work/colours.png and $work/grey.png, found pixel for pixel) or "none".
# The screen is kept as $work/NAME.png.
shown() {
  local said
  said=$("$screen_shows" "$work/$1.png" colours="$work/colours.png" grey="$work/grey.png")
  echo "${said%% *}"
}

# Runs COMMAND on a bus of its own and waits up to SECONDS for the screen to
# show the picture; prints what it showed, then ends the program and all it
# started.
#   show NAME SECONDS COMMAND...
show() {
  local name=$1 seconds=$2 outcome=none waited=0
  shift 2
  setsid dbus-run-session -- "$@" >"$work/$name.log" 2>&1 &
  local pid=$!
  while [ "$waited" -lt $((seconds * 2)) ]; do
    sleep 0.5
    waited=$((waited + 1))
    outcome=$(shown "$name")
    [ "$outcome" = none ] || break
  done
  # The programs the session ran (a launcher's viewer among them), for the log.
  ps -o comm= -s "$pid" | grep -vxE 'dbus-(run-sessio|daemon)|at-spi.*|sh|sleep|gio' | sort -u | tr '\n' ' ' >"$work/$name.programs"
  kill -TERM -- -"$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  echo "$outcome"
}
