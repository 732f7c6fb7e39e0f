# What a platform needs before any target is made.
#
# Windows (MinGW-w64): resource files, every program and module in bin/, and
# the test programs run under Wine in a prefix of this build tree's own (the
# empty overrides keep Wine from offering its .NET and HTML installers).
# libpng, libdeflate, zlib and libarchive for ecgconv.exe, which Debian builds none of
# for MinGW-w64, come from Debian's sources; the benchmarks' Windows build
# makes no ecgconv.exe and goes without them.
#
# WebAssembly (the page): libdeflate and zlib for the PNG writer and
# libarchive, from Debian's sources likewise. The fuzzers take libarchive
# built the same way, instrumented as our code is.
if(WIN32)
  enable_language(RC)
  set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  set(VEMLOT_WINE_ENV WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix WINEDEBUG=-all "WINEDLLOVERRIDES=mscoree,mshtml=")
  if(NOT VEMLOT_BENCH)
    include(${CMAKE_CURRENT_LIST_DIR}/mingw-libraries.cmake)
  endif()
elseif(EMSCRIPTEN)
  include(${CMAKE_CURRENT_LIST_DIR}/wasm-libraries.cmake)
elseif(VEMLOT_FUZZ)
  include(${CMAKE_CURRENT_LIST_DIR}/fuzz-libraries.cmake)
endif()

# The Linux desktop pieces (file types, the thumbnailer entry, the Qt image
# plug-ins) and their tests: in native builds without the sanitizers, which
# the Qt plug-ins' own projects do not take.
if(NOT WIN32 AND NOT EMSCRIPTEN AND NOT VEMLOT_FUZZ AND NOT VEMLOT_SANITIZE AND VEMLOT_DESKTOP)
  set(VEMLOT_LINUX_DESKTOP ON)
else()
  set(VEMLOT_LINUX_DESKTOP OFF)
endif()
