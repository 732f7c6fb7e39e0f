#!/usr/bin/env bash
# Every test: installs what is missing, then builds and runs the native
# suite, the same suite under sanitizers, the Windows suites under Wine
# against Vemlot.SPI and Vemlot.sph, and each fuzzer for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc)
run_preset() {
  echo "== $1"
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" -j "$jobs"
  ctest --preset "$1" -j "$jobs"
}

run_preset native
run_preset native-asan
run_preset win32
run_preset win64

if [ -d fuzz ] && [ -f fuzz/CMakeLists.txt ]; then
  echo "== fuzz"
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz -j "$jobs"
  bash scripts/fuzz.sh "${VEMLOT_FUZZ_SECONDS:-60}"
fi
echo "== all tests passed"
