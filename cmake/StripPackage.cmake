# Run by cpack on the files it is about to pack (CPACK_PRE_BUILD_SCRIPTS):
# strips every ELF file, as Debian's own packages are (dh_strip): symbols
# not needed to link, and the compiler's .comment and .note sections.
# CPACK_STRIP_FILES reaches only this tree's own install(TARGETS); the Qt
# plug-ins, installed from their own builds, are stripped here.
file(GLOB_RECURSE files LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(file IN LISTS files)
  if(IS_SYMLINK "${file}")
    continue()
  endif()
  file(READ "${file}" magic LIMIT 4 HEX)
  if(magic STREQUAL "7f454c46")
    execute_process(COMMAND "${CPACK_VEMLOT_STRIP}" --strip-unneeded --remove-section=.comment
                            --remove-section=.note "${file}" COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()
