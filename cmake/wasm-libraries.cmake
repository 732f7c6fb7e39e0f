# libdeflate and zlib for WebAssembly, which the imaging library's PNG writer
# links in the page, and libarchive, with which it opens LZH and ZIP archives:
# Debian builds none of them for it, so they come from Debian's sources.
include(${CMAKE_SOURCE_DIR}/cmake/DebianSourceLibraries.cmake)
set(VEMLOT_WASM_LIBRARIES ${CMAKE_BINARY_DIR}/wasm-libraries CACHE PATH
    "Where libdeflate, zlib and libarchive built for WebAssembly are (made when missing)")
vemlot_libraries_from_debian_sources(${VEMLOT_WASM_LIBRARIES} ${CMAKE_C_COMPILER} WebAssembly libarchive)
