# Cross build for 64-bit Windows hosts: produces Vemlot.sph and the 64-bit test programs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Debian's wine64 loader runs 64-bit programs in a 64-bit prefix.
set(VEMLOT_WINE /usr/lib/wine/wine64 CACHE STRING "Program that runs the 64-bit test programs")
set(CMAKE_CROSSCOMPILING_EMULATOR ${VEMLOT_WINE})
