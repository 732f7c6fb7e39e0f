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
