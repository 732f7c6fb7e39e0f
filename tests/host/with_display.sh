#!/usr/bin/env bash
# Runs a command with an X server of its own (x_display.sh), for the tests
# that draw into windows under Wine and read the screen back. The command's
# status.
# Usage: with_display.sh COMMAND [ARGUMENT...]
set -uo pipefail
scratch=$(mktemp -d)
source "$(dirname "$0")/x_display.sh"
start_display "$scratch"
"$@"
status=$?
kill "$x_pid" 2>/dev/null
wait "$x_pid" 2>/dev/null
rm -rf "$scratch"
exit "$status"
