#!/usr/bin/env bash
# The main job on the bundled sample: installs what is missing, builds
# Vemlot.SPI (32-bit) and Vemlot.sph (64-bit) with the console host spihost,
# and has each plug-in decode samples/vemlot.ECG under Wine into a .bmp file.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
for preset in win32 win64; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$(nproc)" --target vemlot_plugin spihost >/dev/null
done

# No .NET or HTML installer offers while the prefix is made.
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
echo "== Vemlot.SPI, as a 32-bit viewer loads it"
WINEPREFIX="$PWD/build/win32/wineprefix" wine build/win32/bin/spihost.exe \
  build/win32/bin/Vemlot.SPI samples/vemlot.ECG build/vemlot.bmp
echo "== Vemlot.sph, as a 64-bit viewer loads it"
WINEPREFIX="$PWD/build/win64/wineprefix" /usr/lib/wine/wine64 build/win64/bin/spihost.exe \
  build/win64/bin/Vemlot.sph samples/vemlot.ECG build/vemlot-64.bmp
bash scripts/compare-pictures.sh build/vemlot.bmp build/vemlot-64.bmp
echo "Open build/vemlot.bmp to see it."
