# Installs the build BUILD into a fresh PREFIX, as a user's
# `cmake --install BUILD --prefix PREFIX` does, and checks that each desktop
# piece is where its desktop looks (the Qt plug-ins are checked by their
# reader tests, which load them from there).
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX} OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
foreach(piece share/mime/packages/vemlot-x680x0.xml share/thumbnailers/vemlot.thumbnailer bin/ecgconv)
  if(NOT EXISTS ${PREFIX}/${piece})
    message(FATAL_ERROR "cmake --install put no ${piece} under the prefix")
  endif()
endforeach()
