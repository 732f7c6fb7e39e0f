#!/usr/bin/env bash
# Makes Vemlot-VERSION-windows.zip, the plug-ins as viewer users get them:
# Vemlot.SPI and Vemlot.sph exactly as the win32 and win64 builds made (and
# their tests tested) them, the read-mes in Japanese (Shift-JIS) and English,
# and LICENSE, all text with CRLF line ends.
# Usage: package-windows.sh [OUTPUT_FOLDER]   (default: build)
# VEMLOT_WIN32_BUILD and VEMLOT_WIN64_BUILD name other build folders.
set -euo pipefail
cd "$(dirname "$0")/.."
output=${1:-build}
win32=${VEMLOT_WIN32_BUILD:-build/win32}
win64=${VEMLOT_WIN64_BUILD:-build/win64}

# Never builds: a zip holds only plug-ins that were built, and tested, already.
for module in "$win32/bin/Vemlot.SPI" "$win64/bin/Vemlot.sph"; do
  if [ ! -f "$module" ]; then
    echo "package-windows: $module is missing; build and test it first:" >&2
    echo "  cmake --preset win32 && cmake --build --preset win32 && ctest --preset win32" >&2
    echo "  cmake --preset win64 && cmake --build --preset win64 && ctest --preset win64" >&2
    exit 1
  fi
done

# The version as the plug-in shows it ("0.20"), from the builds that made it.
version_of() { sed -nE 's/^#define VEMLOT_VERSION_TEXT "(.*)"$/\1/p' "$1/generated/vemlot_version.h" 2>/dev/null || true; }
version=$(version_of "$win32")
if [ -z "$version" ] || [ "$version" != "$(version_of "$win64")" ]; then
  echo "package-windows: $win32 and $win64 are not builds of one version (reconfigure and rebuild both)" >&2; exit 1
fi

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
versioned() { sed -e "s/@VERSION@/$version/g" "$1"; }
with_crlf() { LC_ALL=C sed -e 's/$/\r/'; }

cp "$win32/bin/Vemlot.SPI" "$win64/bin/Vemlot.sph" "$stage/"
versioned packaging/windows/README-en.txt | with_crlf >"$stage/README-en.txt"
with_crlf <LICENSE >"$stage/LICENSE"
# A character Shift-JIS cannot hold, or holds as another (~ and \ come back
# as overline and yen sign), would reach the reader changed: refuse it.
versioned packaging/windows/README-ja.txt >"$stage/ja.utf8"
iconv -f UTF-8 -t SHIFT_JIS "$stage/ja.utf8" >"$stage/ja.sjis"
if ! iconv -f SHIFT_JIS -t UTF-8 "$stage/ja.sjis" | cmp -s - "$stage/ja.utf8"; then
  echo "package-windows: packaging/windows/README-ja.txt does not survive Shift-JIS unchanged" >&2; exit 1
fi
with_crlf <"$stage/ja.sjis" >"$stage/README-ja.txt"

# The same sources make the same zip: every entry dated by the last commit.
stamp=$(git log -1 --format=%ct 2>/dev/null || date +%s)
files=(Vemlot.SPI Vemlot.sph README-ja.txt README-en.txt LICENSE)
(cd "$stage" && touch -d "@$stamp" "${files[@]}" && TZ=UTC zip -q -X -D zip.zip "${files[@]}")
mkdir -p "$output"
zip_file="$output/Vemlot-$version-windows.zip"
mv "$stage/zip.zip" "$zip_file"
echo "$zip_file"
