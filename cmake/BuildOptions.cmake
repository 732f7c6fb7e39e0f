# What every target of ours is built with: C++17, warnings, the sanitizers
# when asked, and the tree's top as the one include root (every header is
# included by its path from there, "format/trailer.h"). Each library links
# vemlot_build_options, so the targets above it get the same; the Qt
# plug-ins' own projects get it through the exported targets.
set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)

add_library(vemlot_build_options INTERFACE)
target_include_directories(vemlot_build_options INTERFACE $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>)
target_compile_options(vemlot_build_options INTERFACE -Wall -Wextra
                       $<$<BOOL:${VEMLOT_FUZZ}>:-fsanitize=fuzzer-no-link>
                       $<$<BOOL:${VEMLOT_SANITIZE}>:-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all>)
target_link_options(vemlot_build_options INTERFACE $<$<BOOL:${VEMLOT_SANITIZE}>:-fsanitize=address,undefined>)
# Linux programs and plug-ins are hardened as Debian builds its packages
# (dpkg-buildflags): the C library's checked forms of its calls where the
# compiler optimises, and relocations read-only and bound at start. Not
# under the sanitizers, which check the same calls themselves.
if(NOT WIN32 AND NOT EMSCRIPTEN AND NOT VEMLOT_SANITIZE)
  target_compile_definitions(vemlot_build_options INTERFACE $<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
  target_link_options(vemlot_build_options INTERFACE -Wl,-z,relro -Wl,-z,now)
endif()

include(${CMAKE_CURRENT_LIST_DIR}/Shipping.cmake)
