#!/usr/bin/env bash
# The pristine Wine prefixes the installers' tests start from, made once a
# run (a prefix takes several seconds to make): WORK/win64, a 64-bit Windows,
# and WORK/win32, a 32-bit one. Each test copies one for each of its
# systems, so every install starts on a fresh Windows.
# Usage: windows_prefixes.sh WORK
set -uo pipefail
work=$1
rm -rf "$work" && mkdir -p "$work"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
for bits in 64 32; do
  arch=win64
  [ "$bits" = 32 ] && arch=win32
  WINEARCH=$arch WINEPREFIX=$work/$arch wine wineboot --init >"$work/$arch.log" 2>&1 ||
    { echo "FAIL: wineboot of a $bits-bit prefix:"; tail -n 20 "$work/$arch.log"; exit 1; }
  # Copied only once Wine has written all of it and let go.
  WINEPREFIX=$work/$arch wineserver -w
done
echo "a 64-bit and a 32-bit prefix, pristine"
