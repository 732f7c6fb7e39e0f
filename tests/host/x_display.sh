# An X server of a test's own, for the tests that judge what the screen
# shows: Xvfb, 1280 x 1024 at 24 bits, on a display number the server picks
# itself (-displayfd), so that tests side by side never race for one.
# Sourced.

# start_display FOLDER: starts it (its log FOLDER/xvfb.log) and exports
# DISPLAY; the server ends with the script that started it (an EXIT trap).
start_display() {
  local fifo=$1/display display
  rm -f "$fifo" && mkfifo "$fifo" || { echo "cannot make $fifo"; exit 1; }
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" >"$1/xvfb.log" 2>&1 &
  x_pid=$!
  trap 'kill $x_pid 2>/dev/null' EXIT
  read -r -t 30 display <"$fifo" || { echo "Xvfb did not start (Debian: apt-get install xvfb):"; cat "$1/xvfb.log"; exit 1; }
  export DISPLAY=:$display
}
