# libarchive for the fuzzers, built from Debian's sources as for the page and
# instrumented as our own code is (coverage and AddressSanitizer), so that
# libFuzzer finds its way into the LHA and ZIP readers and a fault in them
# shows. Only libarchive is taken from the build; zlib is the system's, of
# the same version.
set(VEMLOT_FUZZ_LIBRARIES ${CMAKE_BINARY_DIR}/fuzz-libraries CACHE PATH
    "Where libarchive built for the fuzzers is (made when missing)")
string(REGEX REPLACE "clang\\+\\+" "clang" vemlot_fuzz_cc ${CMAKE_CXX_COMPILER})
if(NOT EXISTS ${VEMLOT_FUZZ_LIBRARIES}/lib/libarchive.a)
  message(STATUS "Building libarchive for the fuzzers in ${VEMLOT_FUZZ_LIBRARIES}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env CC=${vemlot_fuzz_cc} AR=${CMAKE_AR}
                          "CFLAGS=-g -fsanitize=fuzzer-no-link,address"
                          bash ${CMAKE_SOURCE_DIR}/scripts/build-debian-libraries.sh ${VEMLOT_FUZZ_LIBRARIES} libarchive
                  RESULT_VARIABLE vemlot_status)
  if(NOT vemlot_status EQUAL 0)
    message(FATAL_ERROR "libarchive could not be built for the fuzzers (see above)")
  endif()
endif()
set(LibArchive_INCLUDE_DIR ${VEMLOT_FUZZ_LIBRARIES}/include CACHE PATH "libarchive's headers for the fuzzers")
set(LibArchive_LIBRARY ${VEMLOT_FUZZ_LIBRARIES}/lib/libarchive.a CACHE FILEPATH "libarchive for the fuzzers")
set(VEMLOT_LIBARCHIVE_STATIC ON)
