#!/usr/bin/env bash
# The main job on the bundled sample: installs what is missing, builds
# Vemlot.SPI and the console host spihost, and has the plug-in decode
# samples/vemlot.ECG under Wine into build/vemlot.bmp.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j "$(nproc)" --target vemlot_plugin spihost

export WINEPREFIX="$PWD/build/win32/wineprefix" WINEDEBUG=-all
wine build/win32/bin/spihost.exe build/win32/bin/Vemlot.SPI samples/vemlot.ECG build/vemlot.bmp
echo "Open build/vemlot.bmp to see the picture."
