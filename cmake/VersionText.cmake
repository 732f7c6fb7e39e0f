# The version as users read it (see cmake/Version.cmake):
# vemlot_version_text(OUT MAJOR MINOR PATCH) gives "MAJOR.MINOR", and
# "MAJOR.MINOR.PATCH" for a PATCH other than 0 ("0.20", "0.20.1").
function(vemlot_version_text out major minor patch)
  if(patch EQUAL 0)
    set(${out} "${major}.${minor}" PARENT_SCOPE)
  else()
    set(${out} "${major}.${minor}.${patch}" PARENT_SCOPE)
  endif()
endfunction()

# As a script, `cmake -DVERSION=MAJOR.MINOR.PATCH -P VersionText.cmake` prints
# the text, for the packaging scripts.
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(NOT VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
    message(FATAL_ERROR "VERSION must be MAJOR.MINOR.PATCH, not \"${VERSION}\"")
  endif()
  vemlot_version_text(text ${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ${CMAKE_MATCH_3})
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${text}")
endif()
