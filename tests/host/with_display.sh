#!/usr/bin/env bash
# Runs a command with a display of its own, for the tests that draw into
# windows under Wine and read the screen back: an Xvfb server, 24-bit, on a
# number the server picks itself (-displayfd), so that tests side by side
# never race for one; stopped when the command ends. The command's status.
# Usage: with_display.sh COMMAND [ARGUMENT...]
set -uo pipefail
scratch=$(mktemp -d)
server=
stop() {
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -rf "$scratch"
}
trap stop EXIT
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$scratch/display" 2>"$scratch/log" &
server=$!
for _ in $(seq 100); do
  [ -s "$scratch/display" ] && break
  sleep 0.1
done
if [ ! -s "$scratch/display" ]; then
  echo "with_display: Xvfb did not start (Debian: apt-get install xvfb):"
  cat "$scratch/log"
  exit 1
fi
DISPLAY=:$(head -n 1 "$scratch/display") "$@"
