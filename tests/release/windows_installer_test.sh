#!/usr/bin/env bash
# The Windows installers as users meet them, each package on the Windows it
# is for and on the one it is not, every system a fresh copy of a pristine
# prefix (windows_prefixes.sh). A package installs silently and puts the
# plug-ins, the read-mes, the codecs and Explorer's handlers of the tested
# builds in place; the codecs answer the WIC tests and the handlers give
# ecgconv's thumbnails without any regsvr32 of ours; ecgconv.exe runs from
# the PATH a new shell reads from the registry; a repair puts back a deleted
# codec and its registration; and a silent uninstall leaves the registry
# (the system's environment included) and drive C as they were. On 64-bit
# Windows the x86 package is refused with a message naming the x64 one,
# before the x64 one is installed and while it is, and leaves the x64 one
# working; on 32-bit Windows the x64 package is refused. The same sources
# make the same installers twice. Run with a display (with_display.sh).
# Usage: windows_installer_test.sh SOURCE WORK VERSION WIN32_BUILD WIN64_BUILD LINUX_ECGCONV PREFIXES [WINE]
set -uo pipefail
source_dir=$1 work=$2 version=$3 win32=$4 win64=$5 linux_ecgconv=$6 prefixes=$7 wine=${8:-wine}
rm -rf "$work" && mkdir -p "$work/run"
source "$source_dir/tests/release/windows_installers.sh"

package "$work/first" >/dev/null
sleep 1  # a stamp taken from the clock would now differ
package "$work/second" >/dev/null
for made in "$work/first"/*; do
  cmp -s "$made" "$work/second/$(basename "$made")" || fail "$(basename "$made") differs when made again"
done
x64=$work/first/Vemlot-$version-windows-x64.msi x86=$work/first/Vemlot-$version-windows-x86.msi
product="Vemlot $version"

# install_test ARCH PACKAGE: installed silently, it is the one product
# listed, its files are the tested builds', and everything in it works.
install_test() {
  msiexec_status 0 "$1" /i "$2" /qn
  [ "$(products)" = "$product" ] || fail "$1: Programs and Features lists '$(products)', not '$product'"
  installed_test "$1" "$version"
  codec_test "$1"
  handlers_test "$1"
  on_path_test "$1"
}

# removal_test ARCH PACKAGE: removed silently, it leaves no ecgconv on the
# PATH a new shell finds, and the system as it was.
removal_test() {
  msiexec_status 0 "removing $1" /x "$2" /qn
  (cd "$work/run" && "$wine" cmd /c ecgconv --version >"$work/gone.log" 2>&1) &&
    fail "$1: ecgconv still runs from the PATH after uninstalling: $(tr -d '\r' <"$work/gone.log")"
  [ "$(system_path)" = "$path_before" ] ||
    fail "$1: the system PATH after uninstalling is '$(system_path)', not '$path_before'"
  same_state "$1-removed" before "$1 removed"
}

# 64-bit Windows.
windows win64 64
# The x86 package first: refused, with the package to use, and nothing left.
refused "$x86" "Install Vemlot-$version-windows-x64.msi instead" "x86 on 64-bit Windows"
msiexec_status 1603 "x86 on 64-bit Windows, silently" /i "$x86" /qn
same_state x86-refused before "x86 refused on 64-bit Windows"

install_test x64 "$x64"
# The x86 package while the x64 one is there: refused; its removal removes
# nothing; the x64 one goes on working.
refused "$x86" "Install Vemlot-$version-windows-x64.msi instead" "x86 beside x64"
# (Windows says 1605, "not installed"; Wine's launch condition refuses it first.)
"$wine" msiexec /x "$x86" /qn && fail "removing x86, which is not installed, succeeded"
[ "$(products)" = "$product" ] || fail "after x86: Programs and Features lists '$(products)', not '$product'"
codec_test "x64 after x86 was refused"

# A repair puts back deleted codecs and handlers and their registrations.
for module in VemlotWic.dll VemlotExplorer.dll; do
  "$wine" regsvr32 /u /s "C:\\Program Files (x86)\\Vemlot\\$module"
  "$wine" regsvr32 /u /s "C:\\Program Files\\Vemlot\\$module"
  rm -f "$programs32/Vemlot/$module" "$programs/Vemlot/$module"
done
(cd "$work/run" && "$wine" "$win64/bin/wic_tests.exe" >/dev/null 2>&1) && fail "the codec still answers once deleted"
out=$("$wine" "$installer_client" repair "$(winepath_of "$x64")" 2>&1 | tr -d '\r')
grep -qx "result: 0" <<<"$out" || fail "x64: the repair failed: $out"
installed_test x64 "$version"
codec_test "x64 repaired"
handlers_test "x64 repaired"

removal_test x64 "$x64"

# 32-bit Windows.
windows win32 32
msiexec_status 1633 "x64 on 32-bit Windows" /i "$x64" /qn
same_state x64-refused before "x64 refused on 32-bit Windows"
install_test x86 "$x86"
removal_test x86 "$x86"

ls -l "$work/first"
finish "each installer installs on its Windows and not on the other, serves WIC and Explorer, repairs, and uninstalls without a trace"
