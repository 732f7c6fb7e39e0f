# vemlot_libraries_from_debian_sources(DIR CC WHAT [libpng] [libarchive]):
# libdeflate and zlib (and libpng, libarchive when named) for a compiler
# Debian builds none of them for, WHAT naming it in messages ("WebAssembly",
# "MinGW-w64"). They are built once into DIR from Debian's sources of the very
# versions the native build links, by scripts/build-debian-libraries.sh, then
# found as the native build finds them (libdeflate through its pkg-config
# file, zlib, libpng and libarchive by their CMake modules), with DIR searched
# as a root and the host's libraries never.
macro(vemlot_libraries_from_debian_sources dir cc what)
  # A macro's ARGN is no variable: IN_LIST needs one.
  set(vemlot_extras ${ARGN})
  set(vemlot_wanted ${dir}/lib/libdeflate.a ${dir}/lib/libz.a ${dir}/licences/zlib)
  set(vemlot_libraries "libdeflate, zlib")
  foreach(vemlot_extra ${ARGN})
    if(vemlot_extra STREQUAL "libpng")
      list(APPEND vemlot_wanted ${dir}/lib/libpng.a)
    elseif(vemlot_extra STREQUAL "libarchive")
      list(APPEND vemlot_wanted ${dir}/lib/libarchive.a ${dir}/licences/libarchive)
    else()
      message(FATAL_ERROR "No such library to build from Debian's sources: ${vemlot_extra}")
    endif()
    string(APPEND vemlot_libraries ", ${vemlot_extra}")
  endforeach()
  foreach(file ${vemlot_wanted})
    if(NOT EXISTS ${file})
      message(STATUS "Building ${vemlot_libraries} for ${what} in ${dir}")
      execute_process(COMMAND ${CMAKE_COMMAND} -E env CC=${cc} AR=${CMAKE_AR}
                              bash ${CMAKE_SOURCE_DIR}/scripts/build-debian-libraries.sh ${dir} ${ARGN}
                      RESULT_VARIABLE vemlot_status)
      if(NOT vemlot_status EQUAL 0)
        message(FATAL_ERROR "${vemlot_libraries} could not be built for ${what} (see above)")
      endif()
      break()
    endif()
  endforeach()
  list(APPEND CMAKE_FIND_ROOT_PATH ${dir})
  set(ENV{PKG_CONFIG_LIBDIR} ${dir}/lib/pkgconfig)
  set(ENV{PKG_CONFIG_PATH} "")
  set(ZLIB_INCLUDE_DIR ${dir}/include CACHE PATH "zlib's headers for ${what}")
  set(ZLIB_LIBRARY ${dir}/lib/libz.a CACHE FILEPATH "zlib for ${what}")
  if("libpng" IN_LIST vemlot_extras)
    set(PNG_PNG_INCLUDE_DIR ${dir}/include CACHE PATH "libpng's headers for ${what}")
    set(PNG_LIBRARY ${dir}/lib/libpng.a CACHE FILEPATH "libpng for ${what}")
  endif()
  if("libarchive" IN_LIST vemlot_extras)
    set(LibArchive_INCLUDE_DIR ${dir}/include CACHE PATH "libarchive's headers for ${what}")
    set(LibArchive_LIBRARY ${dir}/lib/libarchive.a CACHE FILEPATH "libarchive for ${what}")
    # Linked statically: archive.h then declares no DLL imports.
    set(VEMLOT_LIBARCHIVE_STATIC ON)
  endif()
endmacro()
