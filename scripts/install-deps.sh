#!/usr/bin/env bash
# Installs what the builds and tests need on a Debian machine. Safe to run again:
# it only asks apt for packages that are missing.
set -euo pipefail

need_root() {
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then sudo "$@"; else
      echo "install-deps: run as root to install: $*" >&2; exit 1; fi
  else
    "$@"
  fi
}

packages=(
  cmake ninja-build g++ clang libclang-rt-dev googletest libpng-dev
  g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine wine32:i386 wine64 locales
)
# Packaging and its tests: cpack's computed dependencies (dpkg-shlibdeps, file),
# the manual page's checks (man, lexgrog), the Windows zip, and lintian,
# which checks the Debian packages as Debian checks its own.
packages+=(dpkg-dev file man-db zip unzip lintian)
# Linux desktops: the Qt image plug-in for Qt 5 and Qt 6; GIO, the MIME
# database, GNOME's thumbnail factory and the bubblewrap sandbox it runs
# thumbnailers in, for the tests that use them as the desktop does.
packages+=(qtbase5-dev qt6-base-dev pkg-config libglib2.0-bin shared-mime-info libgnome-desktop-3-dev bubblewrap util-linux mount)
# GIMP's file plug-in: libgimp to build it against, GIMP itself (its
# gimp-console) to run it in batch mode.
packages+=(libgimp2.0-dev gimp)
# Xfce's thumbnail service and a private D-Bus session bus to run it on.
packages+=(tumbler dbus-daemon dbus-bin)
# The gdk-pixbuf and imlib2 loaders, and the programs the tests run on them
# (gdk-pixbuf's own thumbnailer among them)
# under Xvfb (libX11 to take the screen; Xvfb also for Explorer's preview
# handler and the installers' messages under Wine), the desktop entries' index and
# xdg-mime for the double-click; qimgv is the Qt viewer a double-click
# under KDE opens where Gwenview is not installed.
packages+=(libgdk-pixbuf-2.0-dev libgdk-pixbuf2.0-bin libimlib2-dev xvfb libx11-dev desktop-file-utils xdg-utils)
packages+=(eog ristretto gthumb geeqie feh nsxiv qimgv)
# The web page: emscripten compiles the decoder to WebAssembly, Node.js builds
# and tests the page, Chromium runs it headless (a Japanese font for its
# Japanese texts in screenshots).
packages+=(emscripten nodejs chromium fonts-ipafont-gothic)

# Disk images: mtools writes the FAT12 and FAT16 volumes the reader's tests
# read back, a FAT writer other than the tests' own (used by tests only).
packages+=(mtools)
# LZH and ZIP archives: libarchive reads them. The tests' archives are made by
# other tools: jlha (a Java LHA archiver) and Info-ZIP's zip, Python's
# zipfile; lhasa reads the LZH ones back.
packages+=(libarchive-dev jlha-utils lhasa python3)
# The imaging library's PNG writer: libdeflate (found through pkg-config)
# deflates, zlib streams the largest pictures.
packages+=(libdeflate-dev zlib1g-dev pkg-config)
# ecgconv's tests on a file system that ignores case and makes no hard links:
# exFAT through FUSE, on a loop device.
packages+=(exfat-fuse exfatprogs)

# The Windows installers: wixl makes them, msibuild sets their summary,
# faketime holds wixl's clock at the commit's time so that they reproduce.
packages+=(wixl msitools faketime)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    need_root dpkg --add-architecture i386
  fi
  # Waits for another package manager (the daily upgrade job of a freshly
  # booted machine, a concurrent install) rather than failing at once.
  need_root apt-get -o DPkg::Lock::Timeout=900 update -qq
  need_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    -o DPkg::Lock::Timeout=900 "${missing[@]}"
fi

# The page's PNG writer needs libdeflate and zlib built for WebAssembly, which
# scripts/build-debian-libraries.sh does from Debian's own sources (apt-get
# source): deb-src entries for this machine's suite, where none are there.
#
# Whether a deb-src entry names a suite matching $1 (a regular expression):
# one-line entries, or deb822 paragraphs holding both a deb-src type and the suite.
has_source_suite() {
  grep -rqsE "^deb-src .* $1( |\$)" /etc/apt/sources.list /etc/apt/sources.list.d/ && return 0
  # A blank line after each file, so that files' paragraphs never run together.
  for file in /etc/apt/sources.list.d/*.sources; do [ -f "$file" ] && cat "$file" && echo; done |
    awk -v suite="$1" 'BEGIN { RS = ""; found = 1 }
      /(^|\n)Types:[^\n]*deb-src/ && match($0, /(^|\n)Suites:[^\n]*/) {
        n = split(substr($0, RSTART, RLENGTH), words, /[ \n]+/)
        for (i = 1; i <= n; i++) if (words[i] ~ ("^" suite "$")) found = 0
      }
      END { exit found }'
}
suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
added=0
if ! has_source_suite "$suite"; then
  printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: %s %s-updates\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
    "$suite" "$suite" | need_root tee /etc/apt/sources.list.d/vemlot-deb-src.sources >/dev/null
  added=1
fi
# The security suite's sources too: a library installed from a security update
# (libarchive, zlib, libpng) must be built from that very version, not the
# older one of the suite, for the page and ecgconv.exe to parse hostile files
# as the Linux build does.
if ! has_source_suite "$suite-security"; then
  printf 'Types: deb-src\nURIs: http://deb.debian.org/debian-security\nSuites: %s-security\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
    "$suite" | need_root tee /etc/apt/sources.list.d/vemlot-deb-src-security.sources >/dev/null
  added=1
fi
if [ "$added" = 1 ]; then
  need_root apt-get -o DPkg::Lock::Timeout=900 update -qq
fi

# Shift-JIS paths under Wine need a Japanese locale on the host side: with it,
# LC_ALL=ja_JP.UTF-8 gives Wine the ANSI code page 932 and real files named in it.
if ! locale -a 2>/dev/null | grep -qi '^ja_JP\.utf-\?8$'; then
  need_root sed -i 's/^# *\(ja_JP.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^ja_JP.UTF-8 UTF-8' /etc/locale.gen || echo 'ja_JP.UTF-8 UTF-8' | need_root tee -a /etc/locale.gen >/dev/null
  need_root locale-gen >/dev/null
fi

# The page's npm packages, exactly as web/package-lock.json gives them, again
# only when the lock file changed since the last install.
root=$(cd "$(dirname "$0")/.." && pwd)
if [ -f "$root/web/package-lock.json" ]; then
  if ! command -v npm >/dev/null 2>&1; then
    need_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends -o DPkg::Lock::Timeout=900 npm
  fi
  if ! cmp -s "$root/web/package-lock.json" "$root/web/node_modules/.installed-lock.json"; then
    (cd "$root/web" && npm ci --no-audit --no-fund --loglevel=error)
    cp "$root/web/package-lock.json" "$root/web/node_modules/.installed-lock.json"
  fi
fi
