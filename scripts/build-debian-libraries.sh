#!/usr/bin/env bash
# Builds libdeflate and zlib for a compiler Debian builds neither for
# (WebAssembly, MinGW-w64) from Debian's source packages of the very versions
# the native build links (libdeflate-dev, zlib1g-dev), so that the page's and
# ecgconv.exe's PNG writer makes ecgconv's bytes. Both are under permissive
# licences (libdeflate MIT, zlib's own), which the page's MIT licence allows.
#
#   CC=emcc AR=emar bash scripts/build-debian-libraries.sh PREFIX [libarchive]
#
# Installs PREFIX/include/{libdeflate.h,zlib.h,zconf.h},
# PREFIX/lib/{libdeflate.a,libz.a}, PREFIX/lib/pkgconfig/libdeflate.pc and
# their licences, which the page carries, in PREFIX/licences/{libdeflate,zlib}.
#
#   CC=x86_64-w64-mingw32-gcc-posix AR=x86_64-w64-mingw32-ar bash scripts/build-debian-libraries.sh PREFIX libpng libarchive
#
# does the same for another compiler (ecgconv.exe: MinGW-w64, for which
# Debian builds none of them) and adds libpng (its own licence, permissive
# too): PREFIX/include/{png.h,pngconf.h,pnglibconf.h}, PREFIX/lib/libpng.a.
#
# libarchive (BSD 2-clause) is built with its LHA and ZIP readers and what
# they need alone (see the build below): PREFIX/include/{archive.h,
# archive_entry.h}, PREFIX/lib/libarchive.a, PREFIX/licences/libarchive.
# CFLAGS, when set, is added to every compile (the fuzzers' instrumentation).
# apt-get source needs a deb-src entry (scripts/install-deps.sh adds one).
set -euo pipefail
scripts=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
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
    # shellcheck disable=SC2086  # CFLAGS is a list of flags
    "$cc" -O2 ${CFLAGS:-} "${flags[@]}" -c "$source" -o "$objects/$(basename "$source" .c).o"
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

# The libraries named after PREFIX: libpng, libarchive.
wants() {
  local library
  for library in "${@:2}"; do [ "$library" = "$1" ] && return 0; done
  return 1
}

if wants libpng "${@:2}"; then
  fetch libpng-dev
  png=$prefix/src/libpng-dev
  # The configuration libpng's own builds take when none is generated.
  cp "$png/scripts/pnglibconf.h.prebuilt" "$png/pnglibconf.h"
  compile "$prefix/lib/libpng.a" -I"$png" -I"$prefix/include" -- \
    "$png"/{png,pngerror,pngget,pngmem,pngpread,pngread,pngrio,pngrtran,pngrutil,pngset,pngtrans,pngwio,pngwrite,pngwtran,pngwutil}.c
  cp "$png/png.h" "$png/pngconf.h" "$png/pnglibconf.h" "$prefix/include/"
  cp "$png/LICENSE" "$prefix/licences/libpng"
fi
if wants libarchive "${@:2}"; then
  fetch libarchive-dev
  la=$prefix/src/libarchive-dev/libarchive
  # libarchive's own configure makes hundreds of checks, minutes under
  # emscripten; its readers need a few facts of the C library, written here
  # for the two kinds of target this script builds for. No iconv on Windows:
  # libarchive converts names there with Windows' own code pages. The page's
  # iconv is ISO-8859-1 alone (libarchive-latin1-iconv.c), the one set it
  # is asked for: the C library's would bring tables of every set, most of
  # the module's data. The fuzzers' build keeps the C library's.
  config=$prefix/src/libarchive-config.h
  cat >"$config" <<'CONFIG'
#define __LIBARCHIVE_CONFIG_H_INCLUDED 1
#define HAVE_ERRNO_H 1
#define HAVE_EILSEQ 1
#define HAVE_INTTYPES_H 1
#define HAVE_STDINT_H 1
#define HAVE_STDLIB_H 1
#define HAVE_STDARG_H 1
#define HAVE_STRING_H 1
#define HAVE_LIMITS_H 1
#define HAVE_CTYPE_H 1
#define HAVE_SYS_TYPES_H 1
#define HAVE_SYS_STAT_H 1
#define HAVE_FCNTL_H 1
#define HAVE_TIME_H 1
#define HAVE_WCHAR_H 1
#define HAVE_WCHAR_T 1
#define HAVE_WCTYPE_H 1
#define HAVE_LOCALE_H 1
#define HAVE_SETLOCALE 1
#define HAVE_MBRTOWC 1
#define HAVE_WCRTOMB 1
#define HAVE_WCTOMB 1
#define HAVE_WCSCMP 1
#define HAVE_WCSCPY 1
#define HAVE_WCSLEN 1
#define HAVE_WMEMCMP 1
#define HAVE_WMEMCPY 1
#define HAVE_WMEMMOVE 1
#define HAVE_MEMMOVE 1
#define HAVE_MEMSET 1
#define HAVE_STRCHR 1
#define HAVE_STRRCHR 1
#define HAVE_STRDUP 1
#define HAVE_STRERROR 1
#define HAVE_VPRINTF 1
#define HAVE_DECL_SIZE_MAX 1
#define HAVE_DECL_SSIZE_MAX 1
#define HAVE_DECL_INT32_MAX 1
#define HAVE_DECL_INT32_MIN 1
#define HAVE_DECL_UINT32_MAX 1
#define HAVE_DECL_INT64_MAX 1
#define HAVE_DECL_INT64_MIN 1
#define HAVE_DECL_UINT64_MAX 1
#define HAVE_DECL_INTMAX_MAX 1
#define HAVE_DECL_INTMAX_MIN 1
#define HAVE_DECL_UINTMAX_MAX 1
#define HAVE_INTMAX_T 1
#define HAVE_UINTMAX_T 1
#define HAVE_LONG_LONG_INT 1
#define HAVE_UNSIGNED_LONG_LONG 1
#define HAVE_UNSIGNED_LONG_LONG_INT 1
#define HAVE_ZLIB_H 1
#define HAVE_LIBZ 1
#define STDC_HEADERS 1
#if defined(_WIN32)
#define HAVE_IO_H 1
#define HAVE_WINDOWS_H 1
#define HAVE_WINCRYPT_H 1
#define SIZEOF_WCHAR_T 2
#define uid_t short
#define gid_t short
#define id_t short
#else
#define HAVE_UNISTD_H 1
#define HAVE_FCNTL 1
#define HAVE_STRINGS_H 1
#define HAVE_SYS_TIME_H 1
#define HAVE_LANGINFO_H 1
#define HAVE_NL_LANGINFO 1
#define HAVE_ICONV 1
#define HAVE_ICONV_H 1
#define ICONV_CONST
#if defined(__EMSCRIPTEN__)
#define iconv_open vemlot_latin1_iconv_open
#define iconv vemlot_latin1_iconv
#define iconv_close vemlot_latin1_iconv_close
#endif
#define HAVE_TIMEGM 1
#define HAVE_GMTIME_R 1
#define HAVE_LOCALTIME_R 1
#define SIZEOF_WCHAR_T 4
#endif
#if defined(__linux__)
/* glibc 2.36 declares it (the fuzzers' build); emscripten's C library does not. */
#define HAVE_ARC4RANDOM_BUF 1
#endif
CONFIG
  # The reading core, the LHA and ZIP readers, and what they call: entries,
  # names' character sets, the ZIP reader's red-black tree of members, PPMd
  # and the decryption it would use (no crypto library: an encrypted member
  # is refused), and the "none" filter alone. No other format, no other
  # filter (bzip2, xz, ...), no OpenSSL, no XML.
  la_sources=(archive_acl archive_check_magic archive_cryptor archive_entry archive_entry_sparse
              archive_entry_xattr archive_hmac archive_options archive_ppmd8 archive_random archive_rb
              archive_read archive_read_add_passphrase archive_read_set_options archive_read_support_filter_none
              archive_read_support_format_lha archive_read_support_format_zip archive_string
              archive_string_sprintf archive_util archive_virtual)
  case "$cc" in *mingw*) la_sources+=(archive_windows) ;; esac
  la_files=()
  for source in "${la_sources[@]}"; do la_files+=("$la/$source.c"); done
  case "$cc" in *emcc*) la_files+=("$scripts/libarchive-latin1-iconv.c") ;; esac
  compile "$prefix/lib/libarchive.a" -DPLATFORM_CONFIG_H="\"$config\"" -DLIBARCHIVE_STATIC -I"$la" \
    -I"$prefix/include" -w -- "${la_files[@]}"
  cp "$la/archive.h" "$la/archive_entry.h" "$prefix/include/"
  cp "$prefix/src/libarchive-dev/COPYING" "$prefix/licences/libarchive"
fi
echo "build-debian-libraries: libdeflate $version, zlib${2:+ and ${*:2}} in $prefix"
