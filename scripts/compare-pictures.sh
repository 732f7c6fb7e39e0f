#!/usr/bin/env bash
# Says whether the 32-bit and the 64-bit plug-in gave the same picture, and
# fails when they did not: they run the very same code, so any difference is
# a fault.
set -euo pipefail
if [ $# -ne 2 ]; then
  echo "usage: $0 PICTURE-32 PICTURE-64" >&2
  exit 2
fi
if cmp -s -- "$1" "$2"; then
  echo "Both plug-ins gave the same picture."
else
  echo "The plug-ins' pictures differ: $1 and $2 are not the same bytes." >&2
  exit 1
fi
