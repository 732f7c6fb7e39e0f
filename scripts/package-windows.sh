#!/usr/bin/env bash
# Makes Vemlot-VERSION-windows.zip, the plug-ins as viewer users get them:
# Vemlot.SPI and Vemlot.sph exactly as the win32 and win64 builds made (and
# their tests tested) them, the read-mes in Japanese (Shift-JIS) and English,
# and LICENSE, all text with CRLF line ends. Then the installers,
# Vemlot-VERSION-windows-x64.msi (for 64-bit Windows: the WIC codec and
# Explorer's handlers of both bitnesses) and -x86.msi (for 32-bit Windows),
# holding the same files, the codecs (VemlotWic.dll) and handlers
# (VemlotExplorer.dll) of the same builds and ecgconv.exe of the installer's
# bitness on the system's PATH.
# Prints the zip's path, then each installer's, one a line.
# Usage: package-windows.sh [OUTPUT_FOLDER]   (default: build)
# VEMLOT_WIN32_BUILD and VEMLOT_WIN64_BUILD name other build folders.
# VEMLOT_PACKAGE_VERSION=MAJOR.MINOR.PATCH packs the same builds as another
# version (its read-mes, names and installers), so that the installers'
# tests can make an older release of this very tree to upgrade from.
set -euo pipefail
cd "$(dirname "$0")/.."
output=${1:-build}
win32=${VEMLOT_WIN32_BUILD:-build/win32}
win64=${VEMLOT_WIN64_BUILD:-build/win64}

# Never builds: a zip holds only plug-ins that were built, and tested, already.
for module in "$win32/bin/Vemlot.SPI" "$win64/bin/Vemlot.sph" "$win32/bin/VemlotWic.dll" "$win64/bin/VemlotWic.dll" \
              "$win32/bin/VemlotExplorer.dll" "$win64/bin/VemlotExplorer.dll" "$win32/bin/ecgconv.exe" "$win64/bin/ecgconv.exe"; do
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
# Windows Installer's version: MAJOR.MINOR.PATCH, which orders upgrades, as
# the build holds it (VEMLOT_MSI_VERSION, cmake/Version.cmake).
msi_version=$(sed -nE 's/^#define VEMLOT_MSI_VERSION "(.*)"$/\1/p' "$win32/generated/vemlot_version.h")
if [ -n "${VEMLOT_PACKAGE_VERSION:-}" ]; then
  msi_version=$VEMLOT_PACKAGE_VERSION
  version=$(cmake -DVERSION="$msi_version" -P cmake/VersionText.cmake) || exit 1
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

# The installers. wixl stamps the package with the time it runs and a random
# revision: both are set from the sources, so the same commit makes the same
# bytes (faketime holds the clock at the commit's time).
for tool in wixl msibuild msiinfo faketime; do
  command -v "$tool" >/dev/null || { echo "package-windows: $tool is missing (Debian: apt-get install wixl msitools faketime)" >&2; exit 1; }
done
# A GUID from the hash of `text`, of version 5's layout.
guid_of() {
  local h
  h=$(printf '%s' "$1" | sha256sum | cut -c1-32)
  printf '{%s-%s-5%s-%x%s-%s}' "${h:0:8}" "${h:8:4}" "${h:13:3}" $((0x${h:16:1} & 3 | 8)) "${h:17:3}" "${h:20:12}"
}
msi_stage=$stage/msi
mkdir -p "$msi_stage/x86" "$msi_stage/x64"
payload=(Vemlot.SPI Vemlot.sph README-ja.txt README-en.txt LICENSE x86/VemlotWic.dll x64/VemlotWic.dll
         x86/VemlotExplorer.dll x64/VemlotExplorer.dll x86/ecgconv.exe x64/ecgconv.exe)
cp "$stage/Vemlot.SPI" "$stage/Vemlot.sph" "$stage/README-ja.txt" "$stage/README-en.txt" "$msi_stage/"
# ecgconv.exe holds libarchive, libdeflate, libpng and zlib, linked statically: the
# installer's licence carries their notices after Vemlot's own, as their
# licences ask of copies (the zip's plug-ins hold none of them).
{
  cat LICENSE
  for library in libarchive libdeflate libpng zlib; do
    notice=$win64/mingw-libraries/licences/$library
    [ -s "$notice" ] || { echo "package-windows: no licence of $library in $win64/mingw-libraries" >&2; exit 1; }
    printf '\n\necgconv.exe includes %s, under this licence:\n\n' "$library"
    cat "$notice"
  done
} | with_crlf >"$msi_stage/LICENSE" || exit 1
cp "$win32/bin/VemlotWic.dll" "$win32/bin/VemlotExplorer.dll" "$win32/bin/ecgconv.exe" "$msi_stage/x86/"
cp "$win64/bin/VemlotWic.dll" "$win64/bin/VemlotExplorer.dll" "$win64/bin/ecgconv.exe" "$msi_stage/x64/"
cp packaging/windows/vemlot.wxs "$msi_stage/"
(cd "$msi_stage" && touch -d "@$stamp" "${payload[@]}")
# One product code per version and architecture (Windows Installer tells a
# 32-bit and a 64-bit package of one version apart by it); one package code
# per content, as it requires.
at=$(TZ=UTC date -d "@$stamp" '+%Y-%m-%d %H:%M:%S')
# ecgconv.exe's folder on the system's PATH ("*"), made on install ("=") and
# taken out on uninstall ("-"), in the component of the file, so the entry
# lives exactly as long as the program. It goes first ("[~]" after it):
# the folder holds ecgconv.exe alone, so it shadows no program but another
# ecgconv, and the one just installed is the one a user means; and Wine's
# Windows Installer takes an entry added in front out again exactly, where
# one appended leaves its ";" behind. wixl writes no Environment table, nor
# the actions that read it: both are added to its package.
printf '%s\r\n' $'Environment\tName\tValue\tComponent_' $'s72\tl255\tL255\ts72' $'Environment\tEnvironment' \
  $'ConverterOnPath\t=-*PATH\t[BINDIR];[~]\tConverter' >"$msi_stage/Environment.idt"
# The actions that read it, at the places Windows Installer's own sequences
# give them, where wixl has not put them already.
#
# And the update replaces a product of the same version too (the Upgrade
# row's "maximum included", 0x200, which wixl cannot say): what is installed
# under this version and architecture is this very product, which Windows
# Installer leaves out of the search, so the one found can only be the other
# architecture's, which an earlier release let onto 64-bit Windows beside it.
with_environment_and_upgrade() {
  local sequence=$msi_stage/InstallExecuteSequence.idt upgrade=$msi_stage/Upgrade.idt
  msiinfo export "$1" InstallExecuteSequence >"$sequence" || return 1
  if ! grep -q '^WriteEnvironmentStrings' "$sequence"; then
    printf '%s\r\n' $'RemoveEnvironmentStrings\t\t3300' $'WriteEnvironmentStrings\t\t5200' >>"$sequence"
  fi
  msiinfo export "$1" Upgrade | awk -F'\t' 'BEGIN { OFS = "\t" } NR > 3 && $7 ~ /^WIX_UPGRADE_DETECTED/ { $5 = $5 + 512 } 1' \
    >"$upgrade" || return 1
  TZ=UTC faketime -f "@$at" msibuild "$1" -i "$msi_stage/Environment.idt" "$sequence" "$upgrade"
}
for arch in x64 x86; do
  product_code=$(guid_of "Vemlot product $version $arch")
  package_code=$(guid_of "$(cd "$msi_stage" && sha256sum "${payload[@]}" vemlot.wxs Environment.idt && echo "$version $arch")")
  template=$([ "$arch" = x64 ] && echo "x64;1033" || echo "Intel;1033")
  # wixl takes the files' paths relative to the folder it runs in.
  (cd "$msi_stage" &&
    TZ=UTC faketime -f "@$at" wixl -a "$arch" -D Arch="$arch" -D Version="$version" -D MsiVersion="$msi_version" \
      -D ProductCode="$product_code" -D PackageCode="$package_code" -D Stage=. -o package.msi vemlot.wxs &&
    with_environment_and_upgrade package.msi &&
    TZ=UTC faketime -f "@$at" msibuild package.msi -s "Vemlot $version" "the Vemlot project and its contributors" \
      "$template" "$package_code") || { echo "package-windows: wixl could not make the $arch installer" >&2; exit 1; }
  msi_file="$output/Vemlot-$version-windows-$arch.msi"
  mv "$msi_stage/package.msi" "$msi_file"
  echo "$msi_file"
done
