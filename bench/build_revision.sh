#!/usr/bin/env bash
# Builds ecgconv and the Qt plug-ins of an earlier revision, for the
# benchmarks that measure before against after: build_revision.sh REF OUT
# leaves OUT/tools/ecgconv and OUT/qt5, OUT/qt6 (plug-ins in
# plugins/imageformats). Kept between runs: a tree already built is reused.
set -euo pipefail
cd "$(dirname "$0")/.."
ref=$1 out=$2
if [ -x "$out/tools/ecgconv" ] && [ "$(cat "$out/.revision" 2>/dev/null)" = "$(git rev-parse "$ref")" ]; then exit 0; fi
rm -rf "$out" && mkdir -p "$out/src"
git archive "$ref" | tar -x -C "$out/src"
cmake -S "$out/src" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVEMLOT_TESTS=OFF >/dev/null
cmake --build "$out" -j 4 >/dev/null
git rev-parse "$ref" >"$out/.revision"
