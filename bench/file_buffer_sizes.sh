#!/usr/bin/env bash
# Vemlot.SPI's stdio buffer: the module built with 16 KiB as before, and with
# 32 and 64 KiB aligned to 64 bytes, timed side by side under Wine by
# bench_spi (interleaved rounds, QueryPerformanceCounter), each against the
# bound of a fresh zero-filled block plus one read. Builds what it needs in
# build/bench-win32 and in a scratch copy of the sources for each variant.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset bench-win32 >/dev/null
cmake --build --preset bench-win32 >/dev/null
bin=$PWD/build/bench-win32/bin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

modules=()
for variant in "16384 plain" "32768 aligned" "65536 aligned"; do
  read -r bytes alignment <<<"$variant"
  source=$work/src-$bytes
  mkdir -p "$source"
  git ls-files -z | xargs -0 cp --parents -t "$source"
  sed -i -E "s/^(const size_t kFileBufferBytes = )[0-9]+;/\1$bytes;/" "$source/plugin/picture.cpp"
  if [ "$alignment" = aligned ]; then
    sed -i -E 's/^( *)(alignas\(64\) )?char file_buffer\[/\1alignas(64) char file_buffer[/' "$source/plugin/picture.cpp"
  else
    sed -i -E 's/^( *)alignas\(64\) char file_buffer\[/\1char file_buffer[/' "$source/plugin/picture.cpp"
  fi
  grep -q "kFileBufferBytes = $bytes;" "$source/plugin/picture.cpp" || { echo "the buffer's size is no longer where this script looks" >&2; exit 1; }
  (cd "$source" && cmake --preset win32 -DVEMLOT_TESTS=OFF >/dev/null && cmake --build build/win32 --target vemlot_plugin >/dev/null)
  cp "$source/build/win32/bin/Vemlot.SPI" "$bin/Vemlot-$((bytes / 1024))k-$alignment.SPI"
  modules+=("Vemlot-$((bytes / 1024))k-$alignment.SPI")
done

export WINEPREFIX=$PWD/build/bench-win32/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
[ -d "$WINEPREFIX" ] || wineboot --init >/dev/null 2>&1
mkdir -p "$work/pictures"
cd "$bin"
wine bench_spi.exe "$(winepath -w "$work/pictures")" "${modules[@]}"
