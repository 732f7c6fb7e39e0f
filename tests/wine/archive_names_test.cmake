# The archive reader of the Windows build, where libarchive turns names into
# text through Windows' code pages instead of the C library's locale, lists
# the archives the fuzzers are seeded with (every LZH header level and
# method, Shift-JIS and UTF-8 names in ZIPs, names climbing out) exactly as
# the Linux build does: the same members, results, paths' bytes and contents.
# cmake -DLISTER=list_members.exe -DNATIVE_LISTER=list_members -DWINE=wine
#       -DSEEDS=make_archive_seeds.sh -DWORK=DIR -P archive_names_test.cmake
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
  execute_process(COMMAND ${WINE} ${LISTER} ${name} WORKING_DIRECTORY ${WORK}/archives
                  OUTPUT_VARIABLE windows RESULT_VARIABLE status)
  string(REPLACE "\r" "" windows "${windows}")
  if(NOT status EQUAL 0 OR NOT windows STREQUAL linux)
    message(FATAL_ERROR "${name}: Windows lists\n${windows}\nLinux lists\n${linux}")
  endif()
  message(STATUS "${name}: the same ${linux}")
endforeach()
