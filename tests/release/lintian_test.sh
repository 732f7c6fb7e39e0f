#!/usr/bin/env bash
# The Debian packages as Debian checks its own: lintian, pedantic, finds no
# error and no warning in any package cpack makes from this build, and no
# note either (the hardening and the stripping it reports as notes), but
# those the packages' own overrides explain (packaging/debian/lintian-overrides).
# Usage: lintian_test.sh BUILD WORK
set -uo pipefail
build=$1 work=$2
rm -rf "$work" && mkdir -p "$work"
cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; echo "FAIL: cpack"; exit 1; }
debs=("$work"/out/*.deb)
[ -f "${debs[0]}" ] || { echo "FAIL: cpack made no package"; exit 1; }
echo "lintian --pedantic on: ${debs[*]##*/}"
# --fail-on makes lintian's status say whether a tag of those kinds was found.
lintian --pedantic --display-info --fail-on error,warning,info "${debs[@]}" >"$work/lintian.log" 2>&1
status=$?
grep -v '^running with root' "$work/lintian.log"
[ "$status" -eq 0 ] || { echo "FAIL: lintian found errors, warnings or notes (status $status)"; exit 1; }
echo "lintian: no error, warning or note"
