#!/usr/bin/env bash
# Vemlot.SPI's stdio buffer: the module built with 16 KiB, and with 32 and
# 64 KiB aligned to 64 bytes, timed side by side under Wine by
# bench_spi (interleaved rounds, QueryPerformanceCounter), each against the
# bound of a fresh zero-filled block plus one read. Builds what it needs in
# build/bench-win32, and each variant in a build tree of its own that sets
# the buffer's cache variables.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset bench-win32 >/dev/null
cmake --build --preset bench-win32 >/dev/null
bin=$PWD/build/bench-win32/bin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

modules=()
for variant in "16384 1" "32768 64" "65536 64"; do
  read -r bytes alignment <<<"$variant"
  name=Vemlot-$((bytes / 1024))k-$([ "$alignment" = 1 ] && echo plain || echo aligned).SPI
  tree=$PWD/build/bench-win32-buffer-$bytes-$alignment
  cmake --preset win32 -B "$tree" -DVEMLOT_TESTS=OFF -DVEMLOT_FILE_BUFFER_BYTES="$bytes" \
        -DVEMLOT_FILE_BUFFER_ALIGNMENT="$alignment" >/dev/null
  cmake --build "$tree" --target vemlot_plugin >/dev/null
  cp "$tree/bin/Vemlot.SPI" "$bin/$name"
  modules+=("$name")
done

export WINEPREFIX=$PWD/build/bench-win32/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
[ -d "$WINEPREFIX" ] || wineboot --init >/dev/null 2>&1
mkdir -p "$work/pictures"
cd "$bin"
wine bench_spi.exe "$(winepath -w "$work/pictures")" "${modules[@]}"
