#!/usr/bin/env bash
# Every test: installs what is missing, then builds and runs the native
# suite, the same suite under sanitizers, the Windows suites under Wine
# against Vemlot.SPI and Vemlot.sph, and each fuzzer for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

# VEMLOT_JOBS caps the parallel builds and tests where other work shares the machine.
jobs=${VEMLOT_JOBS:-$(nproc)}
passed=0
failed=0
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# run_preset PRESET [CONFIGURE OPTION...]
run_preset() {
  echo "== $1"
  cmake --preset "$1" "${@:2}" >/dev/null
  cmake --build --preset "$1" -j "$jobs"
  local status=0
  ctest --preset "$1" -j "$jobs" | tee "$log" || status=$?
  # "100% tests passed, 0 tests failed out of 6"
  local line total bad
  line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
  total=$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$line")
  bad=$(sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/' <<<"$line")
  passed=$((passed + ${total:-0} - ${bad:-0}))
  failed=$((failed + ${bad:-0}))
  if [ "$status" -ne 0 ]; then
    echo "$passed passed, $((failed > 0 ? failed : 1)) failed"
    exit "$status"
  fi
}

# Here every desktop piece must be built and tested, not left out.
run_preset native -DVEMLOT_REQUIRE_DESKTOP=ON
run_preset native-asan
run_preset win32
run_preset win64
run_preset package  # the Debian package and the zip of the DLLs just tested
run_preset web  # the page in headless Chromium, against ecgconv of the native preset

# The benchmarks are run by hand, for minutes; built here so that none rots.
echo "== bench (built only)"
cmake --preset bench >/dev/null
cmake --build --preset bench -j "$jobs"

if [ -d fuzz ] && [ -f fuzz/CMakeLists.txt ]; then
  echo "== fuzz"
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz -j "$jobs"
  # One pass for each target that ran its time without a finding.
  fuzz_status=0
  bash scripts/fuzz.sh "${VEMLOT_FUZZ_SECONDS:-60}" | tee "$log" || fuzz_status=$?
  ran=$(grep -c '^-- fuzz_' "$log")
  found=$(grep -c '^fuzz_.* found a fault' "$log" || true)
  passed=$((passed + ran - found))
  if [ "$fuzz_status" -ne 0 ]; then
    echo "$passed passed, $((failed + (found > 0 ? found : 1))) failed"
    exit 1
  fi
fi
echo "$passed passed, $failed failed"
