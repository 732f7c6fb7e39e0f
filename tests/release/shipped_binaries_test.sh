#!/usr/bin/env bash
# Every binary users get is lean and anonymous, and the same sources make the
# same bytes: the plug-ins, codecs and Explorer's handlers of the Windows
# builds (the very files the zip and the installers hold), rebuilt in
# another folder; the Debian package, made twice, and the programs in it.
# Usage: shipped_binaries_test.sh SOURCE WORK PACKAGE_BUILD WIN32_BUILD WIN64_BUILD
set -uo pipefail
source_dir=$1 work=$2 package_build=$3 win32=$4 win64=$5
rm -rf "$work" && mkdir -p "$work"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# anonymous FILE OBJDUMP: no debug section, and no path of the trees that
# built it (nor of this test's own, where it was rebuilt).
anonymous() {
  local sections tree
  sections=$("$2" -h "$1" 2>/dev/null | awk '$2 ~ /^\.(z?debug|stab)/ { print $2 }' | tr '\n' ' ')
  [ -z "$sections" ] || fail "$(basename "$1") holds debug sections: $sections"
  for tree in "$source_dir" "$package_build" "$win32" "$win64" "$work"; do
    LC_ALL=C grep -qaF "$tree" "$1" && fail "$(basename "$1") names $tree"
  done
}

modules=(Vemlot.SPI:win32 VemlotWic.dll:win32 VemlotExplorer.dll:win32 ecgconv.exe:win32
         Vemlot.sph:win64 VemlotWic.dll:win64 VemlotExplorer.dll:win64 ecgconv.exe:win64)
for module in "${modules[@]}"; do
  name=${module%%:*} preset=${module##*:}
  built=$win32
  [ "$preset" = win64 ] && built=$win64
  [ -f "$built/bin/$name" ] || { fail "no $built/bin/$name"; continue; }
  anonymous "$built/bin/$name" x86_64-w64-mingw32-objdump
done

# The shipped modules linked again in a tree of another name give the same
# bytes: no path, time or order of this build is in them.
for preset in win32 win64; do
  again=$work/rebuild-$preset
  built=$win32
  [ "$preset" = win64 ] && built=$win64
  # ecgconv.exe's libraries, built from Debian's sources, are taken as built.
  (cd "$source_dir" && cmake --preset "$preset" -B "$again" -DVEMLOT_TESTS=OFF \
    -DVEMLOT_MINGW_LIBRARIES="$built/mingw-libraries" >"$work/$preset.log" 2>&1 &&
    cmake --build "$again" -j 4 --target vemlot_plugin vemlot_wic vemlot_explorer ecgconv >>"$work/$preset.log" 2>&1) ||
    { fail "$preset did not build again"; tail -n 20 "$work/$preset.log"; continue; }
  for name in Vemlot.SPI Vemlot.sph VemlotWic.dll VemlotExplorer.dll ecgconv.exe; do
    [ -f "$again/bin/$name" ] || continue
    cmp -s "$again/bin/$name" "$built/bin/$name" || fail "$preset: $name built again differs"
  done
done

# The Debian package, made twice from one build: the same bytes; its ELF
# files stripped and anonymous.
for round in 1 2; do
  cpack --config "$package_build/CPackConfig.cmake" -B "$work/deb-$round" >"$work/cpack-$round.log" 2>&1 ||
    { cat "$work/cpack-$round.log"; fail "cpack"; }
  sleep 1
done
# Every package of the split: the converter's and each Qt plug-in's.
debs=("$work"/deb-1/*.deb)
[ -f "${debs[0]}" ] || fail "cpack made no package"
for deb in "${debs[@]}"; do
  [ -f "$deb" ] || continue
  cmp -s "$deb" "$work/deb-2/$(basename "$deb")" || fail "$(basename "$deb") differs when made again"
  root="$work/deb-root/$(basename "$deb" .deb)"
  mkdir -p "$root"
  dpkg-deb -x "$deb" "$root"
  while IFS= read -r -d '' file; do
    [ "$(head -c 4 "$file" | od -An -c | tr -d ' ')" = 177ELF ] || continue
    anonymous "$file" objdump
    readelf -S "$file" | grep -q ' \.symtab ' && fail "$(basename "$file") is not stripped"
  done < <(find "$root" -type f -print0)
done

if [ "$failures" -gt 0 ]; then echo "$failures failures"; exit 1; fi
echo "every shipped binary is stripped, anonymous and made the same twice"
