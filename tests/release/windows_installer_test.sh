#!/usr/bin/env bash
# The Windows installers as a user meets them, in a fresh Wine prefix: each
# installs silently, puts the plug-ins, the read-mes and the codecs of the
# tested builds in place, the codecs answer the WIC tests without any
# regsvr32 of ours, ecgconv.exe runs from the PATH a new shell reads from
# the registry, and a silent uninstall leaves the registry (the system's
# environment included) and drive C as they were. The same sources make the
# same installers twice.
# Usage: windows_installer_test.sh SOURCE WORK VERSION WIN32_BUILD WIN64_BUILD LINUX_ECGCONV [WINE]
set -uo pipefail
source_dir=$1 work=$2 version=$3 win32=$4 win64=$5 linux_ecgconv=$6 wine=${7:-wine}
rm -rf "$work" && mkdir -p "$work/run"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

package() {
  VEMLOT_WIN32_BUILD="$win32" VEMLOT_WIN64_BUILD="$win64" bash "$source_dir/scripts/package-windows.sh" "$1" >/dev/null ||
    { echo "FAIL: package-windows.sh"; exit 1; }
}
package "$work/first"
sleep 1  # a stamp taken from the clock would now differ
package "$work/second"
for made in "$work/first"/*; do
  cmp -s "$made" "$work/second/$(basename "$made")" || fail "$(basename "$made") differs when made again"
done

export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
"$wine" wineboot --init >/dev/null 2>&1 || { echo "FAIL: wineboot"; exit 1; }
source "$source_dir/tests/wic/wine_state.sh"
# The system's environment, where the installer puts ecgconv's folder on
# PATH; the rest of the system hive is Wine's own business.
environment_key='HKLM\System\CurrentControlSet\Control\Session Manager\Environment'
environment_text() {
  local scratch
  scratch=$(mktemp -u)
  "$wine" reg export "$environment_key" "$scratch" /y >/dev/null 2>&1 || echo "reg export $environment_key failed"
  iconv -f UTF-16 -t UTF-8 "$scratch" | tr -d '\r'
  rm -f "$scratch"
}
# The system's PATH as stored (REG_EXPAND_SZ, %SystemRoot% unexpanded).
system_path() {
  "$wine" reg query "$environment_key" /v PATH 2>/dev/null | tr -d '\r' | sed -nE 's/^ +PATH +REG_[A-Z_]+ +//p'
}
# Windows Installer makes its own bookkeeping keys and folder on first use,
# where Windows has them from the start: left out while they are empty, so a
# product's entry in them (a key with values, a file) would still show.
installer_state() {
  wine_registry_text | awk '
    function flush() { if (header != "" && (values || header !~ installer)) printf "%s", block; header = ""; block = "" }
    BEGIN { installer = "^\\[HKEY_LOCAL_MACHINE\\\\Software\\\\(Classes|Microsoft\\\\Windows\\\\CurrentVersion)\\\\Installer[]\\\\]" }
    /^\[/ { flush(); header = $0; values = 0 }
    header == "" { print; next }
    { block = block $0 "\n"; if ($0 != "" && $0 !~ /^\[/) values = 1 }
    END { flush() }' >"$work/registry-$1.txt"
  environment_text >>"$work/registry-$1.txt"
  wine_files_text | grep -vxF './windows/Installer 4096' >"$work/files-$1.txt"
}
installer_state before
path_before=$(system_path)
[ -n "$path_before" ] || fail "no system PATH in a fresh prefix"

programs=$WINEPREFIX/drive_c/Program\ Files
programs32=$WINEPREFIX/drive_c/Program\ Files\ \(x86\)
# installed_test ARCH: the files where a user looks for them, as built.
installed_test() {
  local home=$programs/Vemlot
  [ "$1" = x86 ] && home=$programs32/Vemlot
  cmp -s "$home/SUSIE plug-ins/Vemlot.SPI" "$win32/bin/Vemlot.SPI" || fail "$1: Vemlot.SPI is not the tested one"
  cmp -s "$home/SUSIE plug-ins/Vemlot.sph" "$win64/bin/Vemlot.sph" || fail "$1: Vemlot.sph is not the tested one"
  cmp -s "$programs32/Vemlot/VemlotWic.dll" "$win32/bin/VemlotWic.dll" || fail "$1: the 32-bit codec is not the tested one"
  if [ "$1" = x64 ]; then
    cmp -s "$programs/Vemlot/VemlotWic.dll" "$win64/bin/VemlotWic.dll" || fail "x64: the 64-bit codec is not the tested one"
  fi
  local build=$win64
  [ "$1" = x86 ] && build=$win32
  cmp -s "$home/bin/ecgconv.exe" "$build/bin/ecgconv.exe" || fail "$1: bin/ecgconv.exe is not the tested one of its bitness"
  # The folder on PATH offers ecgconv and nothing else: no DLL of ours can
  # shadow a system one for other programs.
  [ "$(ls -A "$home/bin")" = ecgconv.exe ] || fail "$1: bin holds more than ecgconv.exe: $(ls -A "$home/bin")"
  for text in README-en.txt README-ja.txt LICENSE.txt; do [ -s "$home/$text" ] || fail "$1: no $text"; done
  for library in libarchive libdeflate libpng zlib; do
    grep -q "ecgconv.exe includes $library" "$home/LICENSE.txt" || fail "$1: LICENSE.txt lacks $library's notice"
  done
  grep -q "Vemlot $version" "$home/README-en.txt" || fail "$1: README-en.txt does not name version $version"
}

# on_path_test ARCH: the installer's folder is on the system's PATH, and a
# new shell, whose PATH Wine takes from the registry as Windows does for a
# new logon, finds ecgconv there: it runs, and converts the sample to the
# very PNG the Linux ecgconv makes.
on_path_test() {
  local folder='C:\Program Files\Vemlot\bin\' convert=$work/convert-$1
  [ "$1" = x86 ] && folder='C:\Program Files (x86)\Vemlot\bin\'
  [ "$(system_path)" = "$folder;$path_before" ] ||
    fail "$1: the system PATH is '$(system_path)', not '$folder;$path_before'"
  local out
  out=$(cd "$work/run" && "$wine" cmd /c ecgconv --version 2>&1 | tr -d '\r')
  [ "$out" = "ecgconv $version" ] || fail "$1: ecgconv --version from the PATH printed '$out'"
  mkdir -p "$convert/out"
  cp "$source_dir/samples/vemlot.ECG" "$source_dir/samples/vemlot.EPL" "$convert/"
  (cd "$convert" && "$wine" cmd /c ecgconv -o out vemlot.ECG >"$convert.log" 2>&1) ||
    { fail "$1: ecgconv -o out vemlot.ECG from the PATH failed:"; tr -d '\r' <"$convert.log"; }
  "$linux_ecgconv" -o "$convert" "$convert/vemlot.ECG" >/dev/null 2>&1 || fail "the Linux ecgconv failed on the sample"
  cmp -s "$convert/out/vemlot.png" "$convert/vemlot.png" ||
    fail "$1: ecgconv.exe from the PATH did not write the Linux ecgconv's PNG of the sample"
}

for arch in x64 x86; do
  msi=$work/first/Vemlot-$version-windows-$arch.msi
  [ -f "$msi" ] || { fail "no $msi"; continue; }
  "$wine" msiexec /i "$msi" /qn || fail "$arch: msiexec /i failed"
  installed_test "$arch"
  # The codecs answer through WIC as installed: registered by the installer.
  (cd "$work/run" && "$wine" "$win32/bin/wic_tests.exe" >"$work/wic-$arch-32.log" 2>&1) ||
    { fail "$arch: the 32-bit WIC tests failed"; tail -n 30 "$work/wic-$arch-32.log"; }
  if [ "$arch" = x64 ]; then
    (cd "$work/run" && "$wine" "$win64/bin/wic_tests.exe" >"$work/wic-$arch-64.log" 2>&1) ||
      { fail "x64: the 64-bit WIC tests failed"; tail -n 30 "$work/wic-$arch-64.log"; }
  fi
  on_path_test "$arch"
  "$wine" msiexec /x "$msi" /qn || fail "$arch: msiexec /x failed"
  # A new shell no longer finds it.
  (cd "$work/run" && "$wine" cmd /c ecgconv --version >"$work/gone-$arch.log" 2>&1) &&
    fail "$arch: ecgconv still runs from the PATH after uninstalling: $(tr -d '\r' <"$work/gone-$arch.log")"
  [ "$(system_path)" = "$path_before" ] || fail "$arch: the system PATH after uninstalling is '$(system_path)', not '$path_before'"
  installer_state "after-$arch"
  diff -u "$work/registry-before.txt" "$work/registry-after-$arch.txt" >"$work/registry-$arch.diff" ||
    { fail "$arch: the registry after uninstalling differs:"; head -n 40 "$work/registry-$arch.diff"; }
  diff -u "$work/files-before.txt" "$work/files-after-$arch.txt" >"$work/files-$arch.diff" ||
    { fail "$arch: drive C after uninstalling differs:"; head -n 40 "$work/files-$arch.diff"; }
done

ls -l "$work/first"
if [ "$failures" -gt 0 ]; then echo "$failures failures"; exit 1; fi
echo "the installers install, serve WIC and uninstall without a trace"
