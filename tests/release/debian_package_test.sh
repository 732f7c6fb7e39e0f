#!/usr/bin/env bash
# The Debian package as cpack makes it from this build: its files, its
# computed dependencies and maintainer scripts, and the programs and manual
# page working from where the package puts them. As root on a machine where
# nothing else owns them, it is also installed and removed for real.
# Usage: debian_package_test.sh BUILD WORK SOURCE VERSION VERSION_TEXT
set -uo pipefail
build=$1 work=$2 source_dir=$3 version=$4 display_version=$5
rm -rf "$work" && mkdir -p "$work"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; echo "FAIL: cpack"; exit 1; }
arch=$(dpkg --print-architecture)
deb=$work/out/vemlot_${version}_$arch.deb
[ -f "$deb" ] || { ls "$work/out"; echo "FAIL: no $deb"; exit 1; }

# Files: the expected ones, root-owned, and nothing a build leaks (headers,
# static libraries, the test framework, /usr/local).
contents=$(dpkg-deb -c "$deb")
for path in ./usr/bin/ecgconv ./usr/share/man/man1/ecgconv.1.gz ./usr/share/doc/vemlot/copyright; do
  grep -qE " $path\$" <<<"$contents" || fail "the package has no $path"
done
grep -qE '^-rwxr-xr-x root/root .* \./usr/bin/ecgconv$' <<<"$contents" || fail "ecgconv is not root's, mode 755"
awk '{print $6}' <<<"$contents" | grep -vE '^\./(usr/|$)' && fail "files outside /usr"
grep -E '\./usr/(local|include)/|\.a$|gtest|gmock|/cmake/' <<<"$contents" && fail "build leftovers in the package"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = vemlot ] || fail "Package is $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version is $(field Version), not $version"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture is $(field Architecture)"
[ -n "$(field Maintainer)" ] && [ -n "$(field Description)" ] || fail "no Maintainer or Description"

# Dependencies are what dpkg-shlibdeps finds: the package that holds each
# library ecgconv links directly, by this system's own account.
depends=$(field Depends)
echo "Depends: $depends"
dpkg-deb -x "$deb" "$work/root"
ecgconv=$work/root/usr/bin/ecgconv
resolved=$(ldd "$ecgconv")
while read -r needed; do
  library=$(awk -v name="$needed" '$1 == name && $2 == "=>" {print $3}' <<<"$resolved")
  [ -n "$library" ] || { fail "ldd does not find $needed"; continue; }
  owner=$(dpkg -S "$library" 2>/dev/null || dpkg -S "$(readlink -f "$library")" 2>/dev/null) || owner=
  owner=$(head -n1 <<<"$owner" | cut -d: -f1)
  [ -n "$owner" ] || { fail "no package owns $library"; continue; }
  tr ',' '\n' <<<"$depends" | awk '{print $1}' | grep -qxF "$owner" || fail "Depends lacks $owner, which holds $needed"
done < <(readelf -d "$ecgconv" | sed -nE 's/.*\(NEEDED\).*\[(.*)\]/\1/p')
grep -q libpng <<<"$depends" || fail "Depends names no libpng"

# Maintainer scripts: present, executable, valid, and the ones that keep the MIME database.
dpkg-deb -e "$deb" "$work/control"
for script in postinst postrm; do
  [ -x "$work/control/$script" ] || { fail "no executable $script"; continue; }
  sh -n "$work/control/$script" || fail "$script is not valid sh"
  grep -q update-mime-database "$work/control/$script" || fail "$script does not update the MIME database"
done

# From the unpacked tree: the program runs and converts, and its page renders cleanly.
[ "$("$ecgconv" --version)" = "ecgconv $display_version" ] || fail "ecgconv --version says '$("$ecgconv" --version)'"
mkdir "$work/converted"
"$ecgconv" -o "$work/converted" "$source_dir/samples/vemlot.ECG" 2>/dev/null &&
  [ "$(head -c8 "$work/converted/vemlot.png" | od -An -tx1 | tr -d ' ')" = 89504e470d0a1a0a ] ||
  fail "the installed ecgconv does not convert the sample to PNG"
file "$ecgconv" | grep -q ', stripped' || fail "ecgconv is shipped with its symbols"
bash "$source_dir/tests/release/man_page_renders.sh" "$work/root/usr/share/man/man1/ecgconv.1.gz" ||
  fail "the installed manual page does not render cleanly"

# The types the package's MIME files declare, to see them come and go.
declared_types() {
  cat "$work"/root/usr/share/mime/packages/*.xml 2>/dev/null | grep -oE '<mime-type type="[^"]+"' | cut -d'"' -f2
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

if [ "$(id -u)" -ne 0 ]; then
  echo "not root: the package is checked unpacked, not installed"
elif dpkg-query -W vemlot >/dev/null 2>&1 || [ -e /usr/bin/ecgconv ]; then  # known to dpkg, even as config-files
  echo "vemlot or /usr/bin/ecgconv is already on this machine: the package is checked unpacked, not installed"
else
  trap 'dpkg --purge vemlot >/dev/null 2>&1' EXIT
  if with_dpkg dpkg -i "$deb"; then
    [ "$(dpkg-query -W -f='${Status}' vemlot)" = "install ok installed" ] || fail "dpkg -i left vemlot not installed"
    [ "$(/usr/bin/ecgconv --version)" = "ecgconv $display_version" ] || fail "the installed /usr/bin/ecgconv does not run"
    page=$(man -w ecgconv) && [ "$page" = /usr/share/man/man1/ecgconv.1.gz ] || fail "man finds ecgconv's page at '$page'"
    warnings=$(man --warnings ecgconv 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man --warnings ecgconv: $warnings"
    for type in $(declared_types); do
      grep -qx "$type" /usr/share/mime/types || fail "$type is not in the MIME database after install"
    done
    with_dpkg dpkg -r vemlot >/dev/null || fail "dpkg -r vemlot"
    [ ! -e /usr/bin/ecgconv ] || fail "/usr/bin/ecgconv is still there after dpkg -r"
    for type in $(declared_types); do
      grep -qx "$type" /usr/share/mime/types && fail "$type is still in the MIME database after removal"
    done
    with_dpkg dpkg --purge vemlot >/dev/null || fail "dpkg --purge vemlot"
    trap - EXIT
    dpkg-query -W vemlot >/dev/null 2>&1 && fail "dpkg still knows vemlot after --purge"
    echo "installed and removed with dpkg"
  else
    fail "dpkg -i $deb"
  fi
fi

echo "$(basename "$deb"): $(stat -c %s "$deb") bytes"
dpkg-deb -I "$deb"
echo "$contents"
if [ "$failures" -gt 0 ]; then echo "$failures failures"; exit 1; fi
echo "the package is as a Debian user expects"
