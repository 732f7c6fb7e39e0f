#!/usr/bin/env bash
# Explorer's handlers' life in a fresh Wine prefix: regsvr32 registers them,
# a COM client calls them as the shell does and judges their thumbnails and
# previews by ecgconv's thumbnails, regsvr32 /u removes them, and the
# registry is then as it was. Run with a display (tests/host/with_display.sh).
# Usage: explorer_handlers_test.sh WINE MODULE TEST_PROGRAM WORK ECGCONV
set -uo pipefail
wine=$1 module=$2 tests=$3 work=$4 ecgconv=$5
rm -rf "$work" && mkdir -p "$work"
# Names in any script reach ecgconv as Wine writes them: in UTF-8.
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

"$wine" wineboot --init >/dev/null 2>&1 || { echo "FAIL: wineboot"; exit 1; }
source "$(dirname "$0")/../wic/wine_state.sh"
source "$(dirname "$0")/explorer_tests.sh"
wine_registry_text >"$work/before.txt"

"$wine" regsvr32 /s "$module" || fail "regsvr32 $(basename "$module") failed"
explorer_tests "$tests" "$work/fixtures" "$ecgconv" || fail "the handlers' tests failed"
"$wine" regsvr32 /u /s "$module" || fail "regsvr32 /u failed"

wine_registry_text >"$work/after.txt"
if ! diff -u "$work/before.txt" "$work/after.txt" >"$work/registry.diff"; then
  fail "the registry after regsvr32 /u differs from before:"
  head -n 60 "$work/registry.diff"
fi
# Wine's processes end before the display does; the prefix, above a
# gigabyte, is kept only when something failed.
wineserver -w
if [ "$failures" -gt 0 ]; then echo "$failures failures"; exit 1; fi
rm -rf "$WINEPREFIX"
echo "registered, thumbnails and previews as ecgconv's, and unregistered without a trace"
