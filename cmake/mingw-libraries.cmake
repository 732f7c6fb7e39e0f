# libpng, libdeflate, zlib and libarchive for ecgconv.exe: Debian builds none
# of them for MinGW-w64, so they come from Debian's sources, linked statically.
include(${CMAKE_SOURCE_DIR}/cmake/DebianSourceLibraries.cmake)
set(VEMLOT_MINGW_LIBRARIES ${CMAKE_BINARY_DIR}/mingw-libraries CACHE PATH
    "Where libpng, libdeflate, zlib and libarchive built for MinGW-w64 are (made when missing)")
string(REGEX REPLACE "g\\+\\+" "gcc" vemlot_mingw_cc ${CMAKE_CXX_COMPILER})
vemlot_libraries_from_debian_sources(${VEMLOT_MINGW_LIBRARIES} ${vemlot_mingw_cc} MinGW-w64 libpng libarchive)
