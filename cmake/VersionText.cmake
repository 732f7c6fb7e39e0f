# The version as users read it (see the top-level CMakeLists.txt):
# vemlot_version_text(OUT MAJOR MINOR PATCH).
function(vemlot_version_text out major minor patch)
  if(minor LESS 10 AND patch LESS 10)
    set(${out} "${major}.${minor}${patch}" PARENT_SCOPE)
  else()
    set(${out} "${major}.${minor}.${patch}" PARENT_SCOPE)
  endif()
endfunction()
