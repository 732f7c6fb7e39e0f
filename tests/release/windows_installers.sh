# What the installers' tests share: making the packages, Windows systems
# copied from the pristine prefixes (windows_prefixes.sh), the state of the
# registry and drive C to compare, and the checks of an installed product.
# Sourced; needs source_dir, work, version, win32, win64, linux_ecgconv,
# prefixes and wine set, and a display (tests/host/with_display.sh).
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8
source "$source_dir/tests/wic/wine_state.sh"
source "$source_dir/tests/explorer/explorer_tests.sh"
installer_client=$win32/bin/installer_client.exe

# package FOLDER [MAJOR.MINOR.PATCH]: the zip and the installers of the
# tested builds, as this version or another; prints what it made.
package() {
  VEMLOT_WIN32_BUILD="$win32" VEMLOT_WIN64_BUILD="$win64" VEMLOT_PACKAGE_VERSION="${2:-}" \
    bash "$source_dir/scripts/package-windows.sh" "$1" || { echo "FAIL: package-windows.sh"; exit 1; }
}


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

# state NAME: the registry and drive C as $work/NAME.registry and NAME.files.
# Windows Installer makes its own bookkeeping keys and folder on first use,
# where Windows has them from the start: left out while they are empty, so a
# product's entry in them (a key with values, a file) would still show. The
# names it gives the packages it keeps are its own pick each time: they are
# shown as "(cached)".
state() {
  wine_registry_text | awk '
    function flush() { if (header != "" && (values || header !~ installer)) printf "%s", block; header = ""; block = "" }
    BEGIN { installer = "^\\[HKEY_LOCAL_MACHINE\\\\Software\\\\(Classes|Microsoft\\\\Windows\\\\CurrentVersion)\\\\Installer[]\\\\]" }
    /^\[/ { flush(); header = $0; values = 0 }
    header == "" { print; next }
    { block = block $0 "\n"; if ($0 != "" && $0 !~ /^\[/) values = 1 }
    END { flush() }' | sed -E 's/(Installer\\\\)[0-9a-f]+\.msi/\1(cached).msi/I' >"$work/$1.registry"
  environment_text >>"$work/$1.registry"
  wine_files_text | grep -vxF './windows/Installer 4096' |
    sed -E 's|^(\./windows/Installer/)[0-9a-f]+\.msi |\1(cached).msi |I' >"$work/$1.files"
}

# same_state NAME EXPECTED WHAT: the state now, as NAME, is state EXPECTED.
same_state() {
  state "$1"
  diff -u "$work/$2.registry" "$work/$1.registry" >"$work/$1.registry.diff" ||
    { fail "$3: the registry differs from $2:"; head -n 40 "$work/$1.registry.diff"; }
  diff -u "$work/$2.files" "$work/$1.files" >"$work/$1.files.diff" ||
    { fail "$3: drive C differs from $2:"; head -n 40 "$work/$1.files.diff"; }
}

# products: the installed products, as Programs and Features lists them.
products() { "$wine" uninstaller --list 2>/dev/null | tr -d '\r' | sed 's/^{[^}]*}|||//' | sort | paste -sd,; }

# msiexec_status EXPECTED WHAT ARGUMENT...: msiexec's exit status is EXPECTED
# (0; 1603 a refusal or failure; 1605 not installed; 1633 not for this
# processor), of which the shell sees the low byte.
msiexec_status() {
  local expected=$1 what=$2
  shift 2
  "$wine" msiexec "$@"
  local status=$?
  [ "$status" = $((expected & 255)) ] || fail "$what: msiexec $* ended with $status, not $expected's $((expected & 255))"
}

# refused PACKAGE TEXT WHAT: opening PACKAGE shows a message holding TEXT and
# installs nothing.
refused() {
  local out
  out=$("$wine" "$installer_client" refusal "$(winepath_of "$1")" 2>&1 | tr -d '\r')
  grep -qF "message: " <<<"$out" && grep -qF "$2" <<<"$out" || fail "$3: no message saying '$2': $out"
  grep -qx "result: 1603" <<<"$out" || fail "$3: not refused: $out"
}

# The Windows name of a Unix path, through Wine's drive Z:.
winepath_of() { echo "Z:${1//\//\\}"; }

# installed_test ARCH VERSION: the files where a user looks for them, as built.
installed_test() {
  local home=$programs/Vemlot build=$win64
  [ "$1" = x86 ] && build=$win32
  cmp -s "$home/SUSIE plug-ins/Vemlot.SPI" "$win32/bin/Vemlot.SPI" || fail "$1: Vemlot.SPI is not the tested one"
  cmp -s "$home/SUSIE plug-ins/Vemlot.sph" "$win64/bin/Vemlot.sph" || fail "$1: Vemlot.sph is not the tested one"
  for module in VemlotWic.dll VemlotExplorer.dll; do
    cmp -s "$programs32/Vemlot/$module" "$win32/bin/$module" || fail "$1: the 32-bit $module is not the tested one"
    if [ "$1" = x64 ]; then
      cmp -s "$home/$module" "$win64/bin/$module" || fail "x64: the 64-bit $module is not the tested one"
    fi
  done
  cmp -s "$home/bin/ecgconv.exe" "$build/bin/ecgconv.exe" || fail "$1: bin/ecgconv.exe is not the tested one of its bitness"
  # The folder on PATH offers ecgconv and nothing else: no DLL of ours can
  # shadow a system one for other programs.
  [ "$(ls -A "$home/bin")" = ecgconv.exe ] || fail "$1: bin holds more than ecgconv.exe: $(ls -A "$home/bin")"
  for text in README-en.txt README-ja.txt LICENSE.txt; do [ -s "$home/$text" ] || fail "$1: no $text"; done
  for library in libarchive libdeflate libpng zlib; do
    grep -q "ecgconv.exe includes $library" "$home/LICENSE.txt" || fail "$1: LICENSE.txt lacks $library's notice"
  done
  grep -q "Vemlot $2 " "$home/README-en.txt" || fail "$1: README-en.txt does not name version $2"
}

# codec_test WHAT: the WIC test programs of both bitnesses (of the one the
# system runs) read pictures through the installed codecs, registered by
# the installer; the judge of every install.
codec_test() {
  mkdir -p "$work/run"
  local build
  for build in "$win32" "$win64"; do
    [ "$build" = "$win64" ] && [ "$bits" = 32 ] && continue
    (cd "$work/run" && "$wine" "$build/bin/wic_tests.exe" >"$work/wic.log" 2>&1) ||
      { fail "$1: the WIC tests of $(basename "$build") failed:"; grep -E 'Failure|FAILED' "$work/wic.log" | head -n 10; }
  done
}

# handlers_test WHAT [GTEST_FILTER]: Explorer's handlers of both bitnesses
# (of the one the system runs), as installed, against ecgconv's thumbnails.
handlers_test() {
  local build
  for build in "$win32" "$win64"; do
    [ "$build" = "$win64" ] && [ "$bits" = 32 ] && continue
    explorer_tests "$build/bin/explorer_tests.exe" "$work/explorer" "$linux_ecgconv" >"$work/explorer.log" 2>&1 ||
      { fail "$1: Explorer's handlers of $(basename "$build") failed:"; grep -E 'Failure|FAILED|rror' "$work/explorer.log" | head -n 10; }
  done
}

# on_path_test ARCH: the installer's folder is on the system's PATH, and a
# new shell, whose PATH Wine takes from the registry as Windows does for a
# new logon, finds ecgconv there: it runs, and converts the sample to the
# very PNG the Linux ecgconv makes.
on_path_test() {
  local folder='C:\Program Files\Vemlot\bin\' convert=$work/convert-$1
  [ "$(system_path)" = "$folder;$path_before" ] ||
    fail "$1: the system PATH is '$(system_path)', not '$folder;$path_before'"
  local out
  out=$(cd "$work/run" && "$wine" cmd /c ecgconv --version 2>&1 | tr -d '\r')
  [ "$out" = "ecgconv $version" ] || fail "$1: ecgconv --version from the PATH printed '$out'"
  rm -rf "$convert" && mkdir -p "$convert/out"
  cp "$source_dir/samples/vemlot.ECG" "$source_dir/samples/vemlot.EPL" "$convert/"
  (cd "$convert" && "$wine" cmd /c ecgconv -o out vemlot.ECG >"$convert.log" 2>&1) ||
    { fail "$1: ecgconv -o out vemlot.ECG from the PATH failed:"; tr -d '\r' <"$convert.log"; }
  "$linux_ecgconv" -o "$convert" "$convert/vemlot.ECG" >/dev/null 2>&1 || fail "the Linux ecgconv failed on the sample"
  cmp -s "$convert/out/vemlot.png" "$convert/vemlot.png" ||
    fail "$1: ecgconv.exe from the PATH did not write the Linux ecgconv's PNG of the sample"
}

# Ends the programs of the Windows in use, and removes it while nothing has
# failed (a prefix is above a gigabyte); one that saw a failure is kept to
# look at.
leave_windows() {
  [ -n "${WINEPREFIX:-}" ] || return 0
  wineserver -w
  [ "$failures" -eq 0 ] && rm -rf "$WINEPREFIX"
}

# windows NAME BITS: a fresh Windows of BITS (64 or 32) bits, copied from the
# pristine prefix, in WINEPREFIX from here on (leave_windows the previous
# one first); its state as `before`, and its PATH as path_before.
windows() {
  leave_windows
  export WINEPREFIX=$work/$1
  rm -rf "$WINEPREFIX" && cp -a "$prefixes/win$2" "$WINEPREFIX" || { echo "FAIL: no pristine $2-bit prefix"; exit 1; }
  programs=$WINEPREFIX/drive_c/Program\ Files
  programs32=$WINEPREFIX/drive_c/Program\ Files
  [ "$2" = 64 ] && programs32=$WINEPREFIX/drive_c/Program\ Files\ \(x86\)
  bits=$2
  state before
  path_before=$(system_path)
  [ -n "$path_before" ] || fail "no system PATH in a fresh prefix"
}

# The end of a test: its Windows let go, and its verdict.
finish() {
  leave_windows
  if [ "$failures" -gt 0 ]; then echo "$failures failures"; exit 1; fi
  echo "$1"
}
