#!/usr/bin/env bash
# The Debian packages as cpack makes them from this build: `ecgconv` (the
# converter, the file types, the thumbnailer, the double-click), one package
# per Qt image plug-in and per desktop loader (gdk-pixbuf, imlib2) built, and
# one for GIMP's file plug-in. Their files, their computed dependencies and
# maintainer scripts, the programs and manual page working from where the
# packages put them, and the converter pulling in no toolkit. As root on a
# machine where nothing else owns them, they are also installed and removed
# for real: ecgconv's package alone first, then the Qt ones and the loaders
# beside it (the loaders registered by their libraries' own triggers), then
# GIMP's.
# Usage: debian_package_test.sh BUILD WORK SOURCE VERSION VERSION_TEXT
set -uo pipefail
build=$1 work=$2 source_dir=$3 version=$4 display_version=$5
rm -rf "$work" && mkdir -p "$work"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; echo "FAIL: cpack"; exit 1; }
arch=$(dpkg --print-architecture)
deb_of() { echo "$work/out/${1}_${version}_$arch.deb"; }

# The packages this build must give: ecgconv's, and one for each Qt plug-in
# the build made (the components cpack was told of).
components=$(sed -nE 's/^set\(CPACK_COMPONENTS_ALL "(.*)"\)$/\1/p' "$build/CPackConfig.cmake" | tr ';' ' ')
qt_packages=()
for major in 5 6; do
  grep -qw "qt$major-plugin" <<<"$components" && qt_packages+=("vemlot-qt$major-plugin")
done
loader_packages=()
for loader in gdk-pixbuf imlib2; do
  grep -qw "$loader-loader" <<<"$components" && loader_packages+=("vemlot-$loader-loader")
done
gimp_packages=()
grep -qw gimp-plugin <<<"$components" && gimp_packages+=(vemlot-gimp-plugin)
packages=(ecgconv "${qt_packages[@]}" "${loader_packages[@]}" "${gimp_packages[@]}")
echo "packages: ${packages[*]}"
for package in "${packages[@]}"; do
  [ -f "$(deb_of "$package")" ] || { ls "$work/out"; echo "FAIL: no $(deb_of "$package")"; exit 1; }
done
made=$(find "$work/out" -maxdepth 1 -name '*.deb' | wc -l)
[ "$made" -eq "${#packages[@]}" ] || fail "cpack made $made packages, not ${#packages[@]}: $(ls "$work/out")"

# The packages' version is the one users read everywhere else ("0.20"), and
# Debian orders it after the 0.2.0 of the packages made before it was.
[ "$version" = "$display_version" ] || fail "the packages' version $version is not the version users read, $display_version"
dpkg --compare-versions "$version" gt 0.2.0 || fail "Debian orders $version before 0.2.0, so it would not upgrade"

field() { dpkg-deb -f "$(deb_of "$1")" "$2"; }
# The names of the packages in a Depends field, alternatives included.
depended_on() { tr ',|' '\n\n' <<<"$1" | awk 'NF {print $1}'; }

# What every package holds, and the files each one must.
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
pixbuf_loaders=/usr/lib/$multiarch/gdk-pixbuf-2.0/2.10.0/loaders
declare -A expected_files=(
  [ecgconv]="./usr/bin/ecgconv ./usr/share/man/man1/ecgconv.1.gz ./usr/share/mime/packages/vemlot-x680x0.xml
             ./usr/share/thumbnailers/vemlot.thumbnailer ./usr/share/applications/vemlot-open-picture.desktop
             ./usr/libexec/vemlot/open-picture ./usr/share/vemlot/x680x0-ecg.magic"
  [vemlot-gdk-pixbuf-loader]=".$pixbuf_loaders/libpixbufloader-ecg.so"
  [vemlot-imlib2-loader]="./usr/lib/$multiarch/imlib2/loaders/ecg.so"
  [vemlot-qt5-plugin]="./usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/qt5/plugins/imageformats/libvemlot_ecg.so"
  [vemlot-qt6-plugin]="./usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/qt6/plugins/imageformats/libvemlot_ecg.so"
  [vemlot-gimp-plugin]="./usr/lib/gimp/2.0/plug-ins/file-ecg/file-ecg"
)
for package in "${packages[@]}"; do
  deb=$(deb_of "$package")
  contents=$(dpkg-deb -c "$deb")
  for path in ${expected_files[$package]} "./usr/share/doc/$package/copyright"; do
    grep -qE " $path\$" <<<"$contents" || fail "$package has no $path"
  done
  # Files: root-owned, and nothing a build leaks (headers, static libraries,
  # the test framework, /usr/local).
  awk '{print $2}' <<<"$contents" | grep -vx root/root && fail "$package has files not owned by root"
  awk '{print $6}' <<<"$contents" | grep -vE '^\./(usr/|$)' && fail "$package has files outside /usr"
  grep -E '\./usr/(local|include)/|\.a$|gtest|gmock|/cmake/' <<<"$contents" && fail "build leftovers in $package"
  [ "$(field "$package" Package)" = "$package" ] || fail "Package is $(field "$package" Package)"
  [ "$(field "$package" Version)" = "$version" ] || fail "$package's Version is $(field "$package" Version)"
  [ "$(field "$package" Architecture)" = "$arch" ] || fail "$package's Architecture is $(field "$package" Architecture)"
  [ -n "$(field "$package" Maintainer)" ] && [ -n "$(field "$package" Description)" ] ||
    fail "$package has no Maintainer or Description"
  # Each installs over the earlier package that held everything.
  [ "$(field "$package" Conflicts)" = vemlot ] && [ "$(field "$package" Replaces)" = vemlot ] ||
    fail "$package does not replace the package vemlot"
  echo "$package Depends: $(field "$package" Depends)"
done
grep -qE '^-rwxr-xr-x root/root .* \./usr/bin/ecgconv$' <<<"$(dpkg-deb -c "$(deb_of ecgconv)")" ||
  fail "ecgconv is not mode 755"

# Dependencies are what dpkg-shlibdeps finds: the package that holds each
# library a shipped binary links directly, by this system's own account.
check_library_depends() {  # PACKAGE BINARY
  local depends library owner needed resolved
  depends=$(field "$1" Depends)
  resolved=$(ldd "$2")
  while read -r needed; do
    library=$(awk -v name="$needed" '$1 == name && $2 == "=>" {print $3}' <<<"$resolved")
    [ -n "$library" ] || { fail "ldd does not find $needed"; continue; }
    owner=$(dpkg -S "$library" 2>/dev/null || dpkg -S "$(readlink -f "$library")" 2>/dev/null) || owner=
    owner=$(head -n1 <<<"$owner" | cut -d: -f1)
    [ -n "$owner" ] || { fail "no package owns $library"; continue; }
    depended_on "$depends" | grep -qxF "$owner" || fail "$1's Depends lacks $owner, which holds $needed"
  done < <(readelf -d "$2" | sed -nE 's/.*\(NEEDED\).*\[(.*)\]/\1/p')
}
mkdir -p "$work/root" "$work/control"
for package in "${packages[@]}"; do
  dpkg-deb -x "$(deb_of "$package")" "$work/root/$package"
done
ecgconv=$work/root/ecgconv/usr/bin/ecgconv
check_library_depends ecgconv "$ecgconv"
grep -q libdeflate <<<"$(field ecgconv Depends)" || fail "Depends names no libdeflate, which deflates the PNGs"

# A user who wants only the converter pulls in no toolkit: nothing in the
# whole closure of ecgconv's dependencies, as apt resolves them here, is Qt,
# GTK, gdk-pixbuf, imlib2 or GIMP.
closure=$(apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks --no-replaces \
  --no-enhances $(depended_on "$(field ecgconv Depends)") 2>/dev/null | grep -v '^ ' | sort -u)
[ -n "$closure" ] || fail "apt-cache resolves none of ecgconv's dependencies"
echo "ecgconv pulls in $(wc -l <<<"$closure") packages"
toolkits=$(grep -iE '^(lib)?qt|qt[56]|gtk|gdk-pixbuf|imlib|gimp' <<<"$closure")
[ -z "$toolkits" ] || fail "ecgconv's package pulls in a toolkit: $(tr '\n' ' ' <<<"$toolkits")"

# Each Qt plug-in: its own Qt's libraries, and ecgconv's package for the file
# types through which viewers and thumbnailers reach it; no other Qt's.
for package in "${qt_packages[@]}"; do
  major=${package//[^0-9]/}
  other=$((major == 5 ? 6 : 5))
  plugin=$work/root/$package/${expected_files[$package]#./}
  check_library_depends "$package" "$plugin"
  depends=$(field "$package" Depends)
  tr ',' '\n' <<<"$depends" | sed 's/^ *//' | grep -qxF "ecgconv (= $version)" ||
    fail "$package does not depend on ecgconv (= $version)"
  depended_on "$depends" | grep -q "qt$other" && fail "$package depends on Qt $other"
  dpkg-deb -e "$(deb_of "$package")" "$work/control/$package"
  [ ! -e "$work/control/$package/postinst" ] || fail "$package has a postinst; only ecgconv's keeps the MIME database"
done

# Each loader: its library's packages found by dpkg-shlibdeps and no Qt; the
# gdk-pixbuf one needs ecgconv's package for the file types by which GTK
# viewers choose it, the imlib2 one only recommends it. Neither has
# maintainer scripts: the libraries' triggers register them.
for package in "${loader_packages[@]}"; do
  loader=$work/root/$package/${expected_files[$package]#./}
  check_library_depends "$package" "$loader"
  depends=$(field "$package" Depends)
  depended_on "$depends" | grep -qi qt && fail "$package depends on Qt"
  case $package in
    vemlot-gdk-pixbuf-loader)
      tr ',' '\n' <<<"$depends" | sed 's/^ *//' | grep -qxF "ecgconv (= $version)" ||
        fail "$package does not depend on ecgconv (= $version)"
      depended_on "$depends" | grep -q '^libgdk-pixbuf' || fail "$package's Depends names no gdk-pixbuf" ;;
    vemlot-imlib2-loader)
      depended_on "$depends" | grep -qx ecgconv && fail "$package depends on ecgconv, which imlib2 needs not"
      tr ',' '\n' <<<"$depends" | sed 's/^ *//' | grep -qxF "libimlib2 (>= 1.10)" ||
        fail "$package does not depend on imlib2 1.10, whose loader interface it has"
      [ "$(field "$package" Recommends)" = "ecgconv (= $version)" ] ||
        fail "$package recommends '$(field "$package" Recommends)', not ecgconv (= $version)" ;;
  esac
  dpkg-deb -e "$(deb_of "$package")" "$work/control/$package"
  for script in preinst postinst prerm postrm; do
    [ ! -e "$work/control/$package/$script" ] || fail "$package has a $script; its library's trigger registers it"
  done
done

# GIMP's plug-in: libgimp's libraries and GIMP itself, no Qt, no script of
# its own (GIMP finds new plug-ins when it starts).
for package in "${gimp_packages[@]}"; do
  plugin=$work/root/$package/${expected_files[$package]#./}
  check_library_depends "$package" "$plugin"
  depends=$(field "$package" Depends)
  depended_on "$depends" | grep -qx gimp || fail "$package does not depend on gimp"
  depended_on "$depends" | grep -qiE '^(lib)?qt|qt[56]' && fail "$package depends on Qt"
  grep -qE '^-rwxr-xr-x ' <<<"$(dpkg-deb -c "$(deb_of "$package")" | grep -F "${expected_files[$package]}")" ||
    fail "$package's plug-in is not mode 755"
  dpkg-deb -e "$(deb_of "$package")" "$work/control/$package"
  [ ! -e "$work/control/$package/postinst" ] || fail "$package has a postinst"
done

# Maintainer scripts of ecgconv's package: present, executable, valid, and the
# ones that keep the MIME database.
dpkg-deb -e "$(deb_of ecgconv)" "$work/control/ecgconv"
for script in postinst postrm; do
  [ -x "$work/control/ecgconv/$script" ] || { fail "no executable $script"; continue; }
  sh -n "$work/control/ecgconv/$script" || fail "$script is not valid sh"
  grep -q update-mime-database "$work/control/ecgconv/$script" || fail "$script does not update the MIME database"
done

# From the unpacked tree: the program runs and converts, and its page renders cleanly.
[ "$("$ecgconv" --version)" = "ecgconv $display_version" ] || fail "ecgconv --version says '$("$ecgconv" --version)'"
mkdir "$work/converted"
"$ecgconv" -o "$work/converted" "$source_dir/samples/vemlot.ECG" 2>/dev/null &&
  [ "$(head -c8 "$work/converted/vemlot.png" | od -An -tx1 | tr -d ' ')" = 89504e470d0a1a0a ] ||
  fail "the installed ecgconv does not convert the sample to PNG"
file "$ecgconv" | grep -q ', stripped' || fail "ecgconv is shipped with its symbols"
bash "$source_dir/tests/release/man_page_renders.sh" "$work/root/ecgconv/usr/share/man/man1/ecgconv.1.gz" ||
  fail "the installed manual page does not render cleanly"

# The types the package's MIME files declare, to see them come and go.
declared_types() {
  cat "$work"/root/ecgconv/usr/share/mime/packages/*.xml 2>/dev/null | grep -oE '<mime-type type="[^"]+"' | cut -d'"' -f2
}

# dpkg itself may be busy with another install: wait for its lock.
with_dpkg() {
  local tries=0 out
  until out=$("$@" 2>&1); do
    if grep -q 'lock' <<<"$out" && [ $tries -lt 60 ]; then tries=$((tries + 1)); sleep 5; continue; fi
    echo "$out"; return 1
  done
  echo "$out"
}
# Installed and whole (a refused removal leaves it so, marked for removal).
installed() { [ "$(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null)" = installed ]; }

already=
for package in vemlot "${packages[@]}"; do
  dpkg-query -W "$package" >/dev/null 2>&1 && already="$already $package"  # known to dpkg, even as config-files
done
for package in "${packages[@]}"; do
  for path in ${expected_files[$package]}; do [ -e "${path#.}" ] && already="$already ${path#.}"; done
done
if [ "$(id -u)" -ne 0 ]; then
  echo "not root: the packages are checked unpacked, not installed"
elif [ -n "$already" ]; then
  echo "already on this machine:$already: the packages are checked unpacked, not installed"
else
  trap 'dpkg --purge "${packages[@]}" >/dev/null 2>&1' EXIT
  if with_dpkg dpkg -i "$(deb_of ecgconv)"; then
    installed ecgconv || fail "dpkg -i left ecgconv not installed"
    [ "$(/usr/bin/ecgconv --version)" = "ecgconv $display_version" ] || fail "the installed /usr/bin/ecgconv does not run"
    page=$(man -w ecgconv) && [ "$page" = /usr/share/man/man1/ecgconv.1.gz ] || fail "man finds ecgconv's page at '$page'"
    warnings=$(man --warnings ecgconv 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man --warnings ecgconv: $warnings"
    for type in $(declared_types); do
      grep -qx "$type" /usr/share/mime/types || fail "$type is not in the MIME database after install"
    done
    [ -f /usr/share/thumbnailers/vemlot.thumbnailer ] || fail "ecgconv's package alone gives no thumbnailer"
    for package in "${qt_packages[@]}" "${loader_packages[@]}"; do
      [ ! -e "${expected_files[$package]#.}" ] || fail "ecgconv's package alone installed ${expected_files[$package]#.}"
    done
    # A double-click: desktop-file-utils' trigger has indexed the entry.
    if command -v gio >/dev/null && command -v update-desktop-database >/dev/null; then
      gio mime image/x-x680x0-ecg | grep -q 'vemlot-open-picture.desktop' ||
        fail "GIO opens ECG pictures with no Vemlot entry: $(gio mime image/x-x680x0-ecg | head -n1)"
    fi
    if [ ${#qt_packages[@]} -gt 0 ]; then
      qt_debs=()
      for package in "${qt_packages[@]}"; do qt_debs+=("$(deb_of "$package")"); done
      with_dpkg dpkg -i "${qt_debs[@]}" >/dev/null || fail "dpkg -i ${qt_packages[*]}"
      for package in "${qt_packages[@]}"; do
        installed "$package" || fail "$package is not installed beside ecgconv"
        [ -f "${expected_files[$package]#.}" ] || fail "$package put no ${expected_files[$package]#.}"
      done
      # The Qt plug-ins need ecgconv's package: dpkg keeps it while they stay.
      dpkg -r ecgconv >/dev/null 2>&1 && fail "dpkg -r ecgconv removed it from under ${qt_packages[*]}"
      installed ecgconv || fail "ecgconv is gone while the Qt plug-ins need it"
      with_dpkg dpkg -r "${qt_packages[@]}" >/dev/null || fail "dpkg -r ${qt_packages[*]}"
    fi
    # The loaders beside it, registered by their libraries' triggers: in
    # gdk-pixbuf's loaders cache, and read by imlib2's own loader program.
    if [ ${#loader_packages[@]} -gt 0 ]; then
      loader_debs=()
      for package in "${loader_packages[@]}"; do loader_debs+=("$(deb_of "$package")"); done
      with_dpkg dpkg -i "${loader_debs[@]}" >/dev/null || fail "dpkg -i ${loader_packages[*]}"
      for package in "${loader_packages[@]}"; do
        installed "$package" || fail "$package is not installed beside ecgconv"
      done
      grep -qF "$pixbuf_loaders/libpixbufloader-ecg.so" "$pixbuf_loaders/../loaders.cache" ||
        fail "gdk-pixbuf's loaders cache does not hold the loader after install"
      if command -v imlib2_load >/dev/null; then
        # It says why it failed, but always exits 0.
        said=$(imlib2_load "$source_dir/samples/vemlot.ECG" 2>&1)
        [ -z "$said" ] || fail "imlib2 does not load the sample: $said"
      fi
      dpkg -r ecgconv >/dev/null 2>&1 && fail "dpkg -r ecgconv removed it from under the gdk-pixbuf loader"
      with_dpkg dpkg -r "${loader_packages[@]}" >/dev/null || fail "dpkg -r ${loader_packages[*]}"
      grep -qF libpixbufloader-ecg.so "$pixbuf_loaders/../loaders.cache" &&
        fail "gdk-pixbuf's loaders cache still holds the loader after removal"
    fi
    for package in "${gimp_packages[@]}"; do
      with_dpkg dpkg -i "$(deb_of "$package")" >/dev/null || fail "dpkg -i $package"
      installed "$package" && [ -x "${expected_files[$package]#.}" ] || fail "$package put no ${expected_files[$package]#.}"
      with_dpkg dpkg -r "$package" >/dev/null || fail "dpkg -r $package"
      [ ! -e "${expected_files[$package]#.}" ] || fail "${expected_files[$package]#.} is still there after dpkg -r"
    done
    with_dpkg dpkg -r ecgconv >/dev/null || fail "dpkg -r ecgconv"
    [ ! -e /usr/bin/ecgconv ] || fail "/usr/bin/ecgconv is still there after dpkg -r"
    for type in $(declared_types); do
      grep -qx "$type" /usr/share/mime/types && fail "$type is still in the MIME database after removal"
    done
    with_dpkg dpkg --purge "${packages[@]}" >/dev/null || fail "dpkg --purge ${packages[*]}"
    trap - EXIT
    for package in "${packages[@]}"; do
      dpkg-query -W "$package" >/dev/null 2>&1 && fail "dpkg still knows $package after --purge"
    done
    echo "installed and removed with dpkg: ecgconv alone, then ${qt_packages[*]:-no Qt package}, ${loader_packages[*]:-no loader} and ${gimp_packages[*]:-no GIMP plug-in} beside it"
  else
    fail "dpkg -i $(deb_of ecgconv)"
  fi
fi

for package in "${packages[@]}"; do
  deb=$(deb_of "$package")
  echo "$(basename "$deb"): $(stat -c %s "$deb") bytes"
  dpkg-deb -I "$deb"
  dpkg-deb -c "$deb"
done
if [ "$failures" -gt 0 ]; then echo "$failures failures"; exit 1; fi
echo "the packages are as a Debian user expects"
