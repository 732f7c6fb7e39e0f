#!/usr/bin/env bash
# A newer Vemlot over an older one, as users update, on each package's own
# Windows: the older is an installer of the very same builds under a lower
# version (package-windows.sh's VEMLOT_PACKAGE_VERSION), so that everything
# but the version is equal. Installing the newer over it leaves one product
# listed, and the registry and drive C exactly as a fresh install of the
# newer leaves them, so nothing of the older is left; the codecs and
# Explorer's handlers work; the older is then refused with a message, and
# the newer goes on working; removing the newer leaves the system as it was.
# And on 64-bit Windows the x64 package replaces an x86 one of an earlier
# release, which let itself onto it. Run with a display (with_display.sh).
# Usage: windows_upgrade_test.sh SOURCE WORK VERSION PROJECT_VERSION WIN32_BUILD WIN64_BUILD LINUX_ECGCONV PREFIXES [WINE]
set -uo pipefail
source_dir=$1 work=$2 version=$3 project_version=$4 win32=$5 win64=$6 linux_ecgconv=$7 prefixes=$8 wine=${9:-wine}
rm -rf "$work" && mkdir -p "$work/run"
source "$source_dir/tests/release/windows_installers.sh"

# One version below this one: 0.20.0 comes after 0.19.9.
IFS=. read -r major minor patch <<<"$project_version"
if [ "$patch" -gt 0 ]; then
  older_version=$major.$minor.$((patch - 1))
elif [ "$minor" -gt 0 ]; then
  older_version=$major.$((minor - 1)).9
else
  older_version=$((major - 1)).9.9
fi
package "$work/newer" >/dev/null
made=$(package "$work/older" "$older_version")
older=$(sed -nE '1s|.*/Vemlot-(.*)-windows\.zip$|\1|p' <<<"$made")
[ -n "$older" ] && [ "$older" != "$version" ] || { echo "FAIL: no older package ($made)"; exit 1; }

for system in 64:x64 32:x86; do
  bits=${system%%:*} arch=${system##*:}
  newer_msi=$work/newer/Vemlot-$version-windows-$arch.msi older_msi=$work/older/Vemlot-$older-windows-$arch.msi
  windows "win$bits-upgrade" "$bits"
  # What a fresh install of the newer leaves, to hold the upgrade to.
  msiexec_status 0 "$arch: the newer alone" /i "$newer_msi" /qn
  state "$arch-fresh"
  msiexec_status 0 "$arch: removing the newer alone" /x "$newer_msi" /qn
  same_state "$arch-fresh-removed" before "$arch: the newer alone removed"

  msiexec_status 0 "$arch: Vemlot $older" /i "$older_msi" /qn
  [ "$(products)" = "Vemlot $older" ] || fail "$arch: Programs and Features lists '$(products)', not 'Vemlot $older'"
  installed_test "$arch" "$older"
  codec_test "$arch: Vemlot $older"
  msiexec_status 0 "$arch: Vemlot $version over $older" /i "$newer_msi" /qn
  [ "$(products)" = "Vemlot $version" ] ||
    fail "$arch: after the update Programs and Features lists '$(products)', not 'Vemlot $version'"
  same_state "$arch-updated" "$arch-fresh" "$arch: updated from $older"
  installed_test "$arch" "$version"
  codec_test "$arch: updated from $older"
  handlers_test "$arch: updated from $older"

  refused "$older_msi" "A newer version of Vemlot is already installed" "$arch: Vemlot $older over $version"
  msiexec_status 1603 "$arch: Vemlot $older over $version, silently" /i "$older_msi" /qn
  [ "$(products)" = "Vemlot $version" ] ||
    fail "$arch: after the downgrade Programs and Features lists '$(products)', not 'Vemlot $version'"
  same_state "$arch-downgrade-refused" "$arch-fresh" "$arch: Vemlot $older refused"
  codec_test "$arch: Vemlot $older refused"

  msiexec_status 0 "$arch: removing Vemlot $version" /x "$newer_msi" /qn
  same_state "$arch-removed" before "$arch: Vemlot $version removed"
done

# An earlier release's x86 package let itself onto 64-bit Windows: this x86
# package without its refusal stands for it. The x64 package of the same
# version replaces it, leaving exactly what it leaves alone.
windows win64-from-x86 64
legacy=$work/legacy/Vemlot-$version-windows-x86.msi
mkdir -p "$work/legacy" && cp "$work/newer/Vemlot-$version-windows-x86.msi" "$legacy"
msiinfo export "$legacy" LaunchCondition | grep -v 'VersionNT64' >"$work/legacy/LaunchCondition.idt"
msibuild "$legacy" -i "$work/legacy/LaunchCondition.idt" || fail "could not take the refusal out of the x86 package"
msiexec_status 0 "x86 of an earlier release on 64-bit Windows" /i "$legacy" /qn
[ -f "$programs32/Vemlot/SUSIE plug-ins/Vemlot.SPI" ] || fail "the earlier x86 package did not install"
msiexec_status 0 "x64 over an earlier x86" /i "$work/newer/Vemlot-$version-windows-x64.msi" /qn
[ "$(products)" = "Vemlot $version" ] || fail "x64 over x86: Programs and Features lists '$(products)', not 'Vemlot $version'"
same_state x64-over-x86 x64-fresh "x64 over an earlier x86"
codec_test "x64 over an earlier x86"
msiexec_status 0 "removing x64 after the earlier x86" /x "$work/newer/Vemlot-$version-windows-x64.msi" /qn
same_state x64-over-x86-removed before "x64 removed after the earlier x86"
finish "a newer version replaces an older one in place, an older one is refused, and nothing is left behind"
