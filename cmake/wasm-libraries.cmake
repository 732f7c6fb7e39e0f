# libdeflate and zlib for WebAssembly, which the imaging library's PNG writer
# links in the page: Debian builds neither for it, so they come from Debian's
# sources.
include(${CMAKE_SOURCE_DIR}/cmake/DebianSourceLibraries.cmake)
set(VEMLOT_WASM_LIBRARIES ${CMAKE_BINARY_DIR}/wasm-libraries CACHE PATH
    "Where libdeflate and zlib built for WebAssembly are (made when missing)")
vemlot_libraries_from_debian_sources(${VEMLOT_WASM_LIBRARIES} ${CMAKE_C_COMPILER} WebAssembly)
