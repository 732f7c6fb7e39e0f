#!/usr/bin/env bash
# Builds libdeflate and zlib for a compiler Debian builds neither for
# (WebAssembly, MinGW-w64) from Debian's source packages of the very versions
# the native build links (libdeflate-dev, zlib1g-dev), so that the page's and
# ecgconv.exe's PNG writer makes ecgconv's bytes. Both are under permissive
# licences (libdeflate MIT, zlib's own), which the page's MIT licence allows.
#
#   CC=emcc AR=emar bash scripts/build-debian-libraries.sh PREFIX
#
# Installs PREFIX/include/{libdeflate.h,zlib.h,zconf.h},
# PREFIX/lib/{libdeflate.a,libz.a}, PREFIX/lib/pkgconfig/libdeflate.pc and
# their licences, which the page carries, in PREFIX/licences/{libdeflate,zlib}.
#
#   CC=x86_64-w64-mingw32-gcc-posix AR=x86_64-w64-mingw32-ar bash scripts/build-debian-libraries.sh PREFIX libpng
#
# does the same for another compiler (ecgconv.exe: MinGW-w64, for which
# Debian builds none of them) and adds libpng (its own licence, permissive
# too): PREFIX/include/{png.h,pngconf.h,pnglibconf.h}, PREFIX/lib/libpng.a.
# apt-get source needs a deb-src entry (scripts/install-deps.sh adds one).
set -euo pipefail
prefix=$(mkdir -p "$1" && cd "$1" && pwd)
cc=${CC:-emcc}
ar=${AR:-emar}
mkdir -p "$prefix/src" "$prefix/include" "$prefix/lib/pkgconfig" "$prefix/licences"

# "libdeflate=1.14-1": the source package and version of an installed binary package.
source_of() {
  dpkg-query -W -f='${source:Package}=${source:Version}' "$1"
}

# Unpacks the source of binary package $1 into $prefix/src/$1 (once).
fetch() {
  local tree=$prefix/src/$1
  [ -d "$tree" ] && return
  local download=$prefix/src/download-$1
  rm -rf "$download"
  mkdir -p "$download"
  local wanted
  wanted=$(source_of "$1")
  # A security update's sources may be out of reach where its binaries were
  # not; the suite's own version of the package then serves, with a word.
  if ! (cd "$download" && apt-get source -qq "$wanted" >/dev/null 2>&1); then
    echo "build-debian-libraries: $wanted cannot be fetched; taking the suite's ${wanted%%=*}" >&2
    rm -rf "$download" && mkdir -p "$download"
    if ! (cd "$download" && apt-get source -qq "${wanted%%=*}" >/dev/null 2>&1); then
      echo "build-debian-libraries: apt-get source ${wanted%%=*} failed; is there a deb-src entry? (scripts/install-deps.sh)" >&2
      exit 1
    fi
  fi
  mv "$(find "$download" -mindepth 1 -maxdepth 1 -type d | head -n 1)" "$tree"
  rm -rf "$download"
}

# compile ARCHIVE FLAGS... -- SOURCES...
compile() {
  local archive=$1
  shift
  local flags=()
  while [ "$1" != "--" ]; do flags+=("$1"); shift; done
  shift
  local objects=$prefix/src/objects-$(basename "$archive" .a)
  rm -rf "$objects"
  mkdir -p "$objects"
  for source in "$@"; do
    "$cc" -O2 "${flags[@]}" -c "$source" -o "$objects/$(basename "$source" .c).o"
  done
  rm -f "$archive"
  "$ar" rcs "$archive" "$objects"/*.o
}

fetch libdeflate-dev
deflate=$prefix/src/libdeflate-dev
# With the CPU check its x86 code calls (an empty file for other processors).
compile "$prefix/lib/libdeflate.a" -I"$deflate" -- "$deflate"/lib/*.c "$deflate"/lib/x86/cpu_features.c
cp "$deflate/libdeflate.h" "$prefix/include/"
cp "$deflate/COPYING" "$prefix/licences/libdeflate"
version=$(sed -n 's/^#define LIBDEFLATE_VERSION_STRING[[:space:]]*"\(.*\)"/\1/p' "$deflate/libdeflate.h")
cat >"$prefix/lib/pkgconfig/libdeflate.pc" <<PC
prefix=$prefix
includedir=\${prefix}/include
libdir=\${prefix}/lib

Name: libdeflate
Description: libdeflate built from Debian's source
Version: $version
Libs: -L\${libdir} -ldeflate
Cflags: -I\${includedir}
PC

fetch zlib1g-dev
zlib=$prefix/src/zlib1g-dev
# The deflate and inflate streams alone: the gz* file functions are not needed.
compile "$prefix/lib/libz.a" -DHAVE_UNISTD_H -DHAVE_STDARG_H -- \
  "$zlib"/{adler32,compress,crc32,deflate,infback,inffast,inflate,inftrees,trees,uncompr,zutil}.c
cp "$zlib/zlib.h" "$zlib/zconf.h" "$prefix/include/"
cp "$zlib/LICENSE" "$prefix/licences/zlib"

if [ "${2:-}" = libpng ]; then
  fetch libpng-dev
  png=$prefix/src/libpng-dev
  # The configuration libpng's own builds take when none is generated.
  cp "$png/scripts/pnglibconf.h.prebuilt" "$png/pnglibconf.h"
  compile "$prefix/lib/libpng.a" -I"$png" -I"$prefix/include" -- \
    "$png"/{png,pngerror,pngget,pngmem,pngpread,pngread,pngrio,pngrtran,pngrutil,pngset,pngtrans,pngwio,pngwrite,pngwtran,pngwutil}.c
  cp "$png/png.h" "$png/pngconf.h" "$png/pnglibconf.h" "$prefix/include/"
  cp "$png/LICENSE" "$prefix/licences/libpng"
fi
echo "build-debian-libraries: libdeflate $version, zlib${2:+ and $2} in $prefix"
