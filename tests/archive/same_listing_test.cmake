# The archive reader of another build (Windows under Wine, where libarchive
# turns names into text through Windows' code pages instead of the C
# library's locale; WebAssembly under Node.js, with emscripten's C library)
# lists the archives the fuzzers are seeded with (every LZH header level and
# method, Shift-JIS and UTF-8 names in ZIPs, names climbing out) exactly as
# the Linux build does: the same members, results, paths' bytes and contents.
# cmake -DLISTER=list_members.exe -DRUNNER=wine -DNATIVE_LISTER=list_members
#       -DSEEDS=make_archive_seeds.sh -DWORK=DIR -P same_listing_test.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
if(NOT EXISTS ${NATIVE_LISTER})
  message(FATAL_ERROR "No Linux lister at ${NATIVE_LISTER}: build the native preset first")
endif()
execute_process(COMMAND bash ${SEEDS} ${WORK}/archives RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the archives could not be made")
endif()
file(GLOB archives ${WORK}/archives/*)
list(LENGTH archives count)
if(count LESS 10)
  message(FATAL_ERROR "only ${count} archives made")
endif()
foreach(archive ${archives})
  get_filename_component(name ${archive} NAME)
  execute_process(COMMAND ${NATIVE_LISTER} ${archive} OUTPUT_VARIABLE linux RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${name}: the Linux lister failed")
  endif()
  execute_process(COMMAND ${RUNNER} ${LISTER} ${name} WORKING_DIRECTORY ${WORK}/archives
                  OUTPUT_VARIABLE other RESULT_VARIABLE status)
  string(REPLACE "\r" "" other "${other}")
  if(NOT status EQUAL 0 OR NOT other STREQUAL linux)
    message(FATAL_ERROR "${name}: ${RUNNER} ${LISTER} lists\n${other}\nLinux lists\n${linux}")
  endif()
  message(STATUS "${name}: the same ${linux}")
endforeach()
