#!/usr/bin/env bash
# The codec's life in a fresh Wine prefix: regsvr32 registers it, the test
# program reads pictures through Wine's own WIC, regsvr32 /u removes it, and
# the registry is then as it was, keeping what others wrote beside our keys.
# Usage: wic_codec_test.sh WINE CODEC_DLL TEST_PROGRAM WORK
set -uo pipefail
wine=$1 codec=$2 tests=$3 work=$4
rm -rf "$work" && mkdir -p "$work/run"
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

"$wine" wineboot --init >/dev/null 2>&1 || { echo "FAIL: wineboot"; exit 1; }
# A value another program keeps in a key the codec also writes to.
"$wine" reg add 'HKLM\Software\Classes\.ecg' /v OpenWithNote /d "another viewer's" /f >/dev/null ||
  fail "could not write the other program's value"

source "$(dirname "$0")/wine_state.sh"
wine_registry_text >"$work/before.txt"

"$wine" regsvr32 /s "$codec" || fail "regsvr32 $(basename "$codec") failed"
(cd "$work/run" && "$wine" "$tests") || fail "the WIC tests failed"

"$wine" regsvr32 /u /s "$codec" || fail "regsvr32 /u failed"
wine_registry_text >"$work/after.txt"
if ! diff -u "$work/before.txt" "$work/after.txt" >"$work/registry.diff"; then
  fail "the registry after regsvr32 /u differs from before:"
  head -n 60 "$work/registry.diff"
fi
grep -qi 'b0587185-193e-441a-b15b-0e1ecabbea94' "$work/after.txt" && fail "a key of the codec is left"

if [ "$failures" -gt 0 ]; then echo "$failures failures"; exit 1; fi
echo "registered, read through WIC, and unregistered without a trace"
