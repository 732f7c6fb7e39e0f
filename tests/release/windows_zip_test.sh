#!/usr/bin/env bash
# The Windows zip as a viewer user gets it: its files, its plug-ins the very
# bytes the Windows suites tested, each for its processor, and text a
# Japanese Windows reads.
# Usage: windows_zip_test.sh SOURCE WORK VERSION WIN32_BUILD WIN64_BUILD
set -uo pipefail
source_dir=$1 work=$2 version=$3 win32=$4 win64=$5
rm -rf "$work" && mkdir -p "$work"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The processor a PE file is for, from its COFF header: 14c i386, 8664 x86-64.
pe_machine() {
  local pe
  pe=$(od -An -tu4 -j60 -N4 "$1" | tr -d ' ')
  [ "$(head -c2 "$1")" = MZ ] && [ "$(od -An -c -j"$pe" -N4 "$1" | tr -d ' ')" = 'PE\0\0' ] || { echo none; return; }
  od -An -tx2 -j$((pe + 4)) -N2 "$1" | tr -d ' '
}

# Without a built plug-in there is no zip, and the message says how to build it.
out=$(VEMLOT_WIN32_BUILD="$work/nowhere" VEMLOT_WIN64_BUILD="$win64" \
      bash "$source_dir/scripts/package-windows.sh" "$work/refused" 2>&1) && fail "made a zip without Vemlot.SPI"
grep -q 'Vemlot.SPI is missing' <<<"$out" && grep -q 'cmake --preset win32' <<<"$out" ||
  fail "the refusal does not name the missing file and the build: $out"
ls "$work/refused"/*.zip >/dev/null 2>&1 && fail "a zip was left behind without Vemlot.SPI"

made=$(VEMLOT_WIN32_BUILD="$win32" VEMLOT_WIN64_BUILD="$win64" \
       bash "$source_dir/scripts/package-windows.sh" "$work") || { echo "FAIL: package-windows.sh"; exit 1; }
zip_file=$(head -n 1 <<<"$made")  # the installers follow, tested by windows_installer_test.sh
[ "$zip_file" = "$work/Vemlot-$version-windows.zip" ] || fail "zip named $zip_file, not Vemlot-$version-windows.zip"
[ -f "$zip_file" ] || { echo "FAIL: no $zip_file"; exit 1; }
unzip -tq "$zip_file" >/dev/null || fail "unzip -t finds the zip damaged"

listed=$(zipinfo -1 "$zip_file" | sort | tr '\n' ' ')
expected="LICENSE README-en.txt README-ja.txt Vemlot.SPI Vemlot.sph "
[ "$listed" = "$expected" ] || fail "zip holds [$listed], not [$expected]"

mkdir "$work/unpacked" && unzip -q "$zip_file" -d "$work/unpacked" || fail "unzip"
u=$work/unpacked
cmp -s "$u/Vemlot.SPI" "$win32/bin/Vemlot.SPI" || fail "Vemlot.SPI differs from $win32/bin/Vemlot.SPI"
cmp -s "$u/Vemlot.sph" "$win64/bin/Vemlot.sph" || fail "Vemlot.sph differs from $win64/bin/Vemlot.sph"
[ "$(pe_machine "$u/Vemlot.SPI")" = 014c ] || fail "Vemlot.SPI is not a 32-bit x86 module"
[ "$(pe_machine "$u/Vemlot.sph")" = 8664 ] || fail "Vemlot.sph is not a 64-bit x86 module"

# Every line ends in CR LF: no LF without its CR, no CR alone, nothing after the last.
crlf_only() {
  perl -0777 -ne 'exit((length && !/(?<!\r)\n|\r(?!\n)/ && /\r\n\z/) ? 0 : 1)' "$1" ||
    fail "$(basename "$1") is not CR LF text throughout"
}
for text in README-ja.txt README-en.txt LICENSE; do crlf_only "$u/$text"; done

if japanese=$(iconv -f SHIFT_JIS -t UTF-8 "$u/README-ja.txt"); then
  grep -q 'Vemlot.SPI' <<<"$japanese" && grep -q '導入' <<<"$japanese" ||
    fail "README-ja.txt read as Shift-JIS is not the Japanese read-me"
  grep -q "Vemlot $version" <<<"$japanese" || fail "README-ja.txt does not name version $version"
  [ "$(tr -d '\r' <<<"$japanese")" = "$(sed "s/@VERSION@/$version/" "$source_dir/packaging/windows/README-ja.txt")" ] ||
    fail "README-ja.txt is not packaging/windows/README-ja.txt"
else
  fail "README-ja.txt does not decode as Shift-JIS"
fi
iconv -f UTF-8 -t UTF-8 "$u/README-ja.txt" >/dev/null 2>&1 && fail "README-ja.txt is UTF-8, not Shift-JIS"
LC_ALL=C grep -q '[^[:print:][:space:]]' "$u/README-en.txt" "$u/LICENSE" && fail "README-en.txt or LICENSE is not plain ASCII"
grep -q "Vemlot $version" "$u/README-en.txt" || fail "README-en.txt does not name version $version"
[ "$(tr -d '\r' <"$u/LICENSE")" = "$(cat "$source_dir/LICENSE")" ] || fail "LICENSE in the zip is not LICENSE"

ls -l "$zip_file"; zipinfo "$zip_file"
if [ "$failures" -gt 0 ]; then echo "$failures failures"; exit 1; fi
echo "the zip is as a viewer user expects"
