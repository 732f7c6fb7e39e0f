#!/usr/bin/env bash
# ecgconv built and installed by the steps of docs/ecgconv.md (Install) on a machine with only
# the packages those steps name (cmake, ninja-build, g++, libpng-dev, libdeflate-dev,
# pkg-config, which finds libdeflate): GoogleTest's sources, Qt and Google
# Benchmark are hidden from the build. Configuring must succeed and say what the tests would need.
# Usage: build_with_readme_packages.sh SOURCE WORK
set -euo pipefail
source_dir=$1 work=$2
rm -rf "$work"
hidden=(-DVEMLOT_GTEST_SOURCE=/nonexistent/googletest)
for package in Qt5 Qt6 benchmark GTest; do hidden+=("-DCMAKE_DISABLE_FIND_PACKAGE_$package=ON"); done

log=$(cd "$source_dir" && cmake --preset native -B "$work" "${hidden[@]}" 2>&1) ||
  { echo "$log"; echo "FAIL: cmake --preset native with only the packages docs/ecgconv.md names"; exit 1; }
grep -q 'GoogleTest sources not found in /nonexistent/googletest.*googletest' <<<"$log" ||
  { echo "$log"; echo "FAIL: the configure step does not say GoogleTest is missing"; exit 1; }

cmake --build "$work" --target ecgconv ecgconv_manual >"$work/build.log" 2>&1 ||
  { tail -n 30 "$work/build.log"; echo "FAIL: building ecgconv"; exit 1; }
DESTDIR="$work/root" cmake --install "$work" --component ecgconv >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; echo "FAIL: cmake --install --component ecgconv"; exit 1; }
prefix=$(sed -nE 's/^CMAKE_INSTALL_PREFIX:[A-Z]+=(.*)$/\1/p' "$work/CMakeCache.txt")
"$work/root$prefix/bin/ecgconv" --version
[ -f "$work/root$prefix/share/man/man1/ecgconv.1.gz" ] || { echo "FAIL: no manual page installed"; exit 1; }
