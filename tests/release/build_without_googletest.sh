#!/usr/bin/env bash
# The tree as a user who only wants the tools configures it, with no
# GoogleTest sources: configuring succeeds and says what the tests would
# need, and the default build makes ecgconv, which runs.
# Usage: build_without_googletest.sh SOURCE WORK
set -euo pipefail
source_dir=$1 work=$2
rm -rf "$work"
log=$(cmake -S "$source_dir" -B "$work" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            -DVEMLOT_GTEST_SOURCE=/nonexistent/googletest 2>&1) || { echo "$log"; echo "FAIL: configure"; exit 1; }
grep -q 'GoogleTest sources not found in /nonexistent/googletest.*googletest' <<<"$log" ||
  { echo "$log"; echo "FAIL: the configure step does not say GoogleTest is missing"; exit 1; }
cmake --build "$work" -j "$(nproc)" >"$work/build.log" 2>&1 || { tail -n 30 "$work/build.log"; echo "FAIL: build"; exit 1; }
"$work/tools/ecgconv" --version
[ ! -e "$work/tests/behaviour_tests" ] || { echo "FAIL: a GoogleTest suite was built without GoogleTest"; exit 1; }
