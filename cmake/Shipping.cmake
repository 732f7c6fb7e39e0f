# What ships is lean and anonymous, and the same sources make the same bytes.
#
# No path of the machine that builds reaches an object file: __FILE__ and
# debug information name files relative to the tree.
add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}/= -ffile-prefix-map=${CMAKE_BINARY_DIR}/=)

# vemlot_ship(TARGET): TARGET is a binary users get. On Windows it is
# stripped in its own link step, so the suites under Wine test the very bytes
# that ship, and its header carries no link time. (The Debian package's
# binaries are stripped by cpack, CPACK_STRIP_FILES, and its test runs them
# from the package.)
function(vemlot_ship target)
  if(WIN32)
    target_link_options(${target} PRIVATE -s -Wl,--no-insert-timestamp)
  endif()
endfunction()
