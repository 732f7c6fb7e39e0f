# What `cmake --install` puts on a Unix system.

# The version as the plug-in and the tools show it: 0.2.0 is "0.20".
set(VEMLOT_DISPLAY_VERSION "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}${PROJECT_VERSION_PATCH}")

if(WIN32)
  return()
endif()

include(GNUInstallDirs)

install(TARGETS ecgconv RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Manual pages are installed compressed, as man-db and Debian expect them;
# -n keeps the build time out of the file.
find_program(VEMLOT_GZIP gzip REQUIRED)
set(VEMLOT_ECGCONV_MANUAL ${CMAKE_BINARY_DIR}/ecgconv.1.gz)
add_custom_command(OUTPUT ${VEMLOT_ECGCONV_MANUAL}
                   COMMAND sh -c "\"$1\" -9nc \"$2\" > \"$3\"" sh ${VEMLOT_GZIP} ${CMAKE_SOURCE_DIR}/docs/ecgconv.1
                           ${VEMLOT_ECGCONV_MANUAL}
                   DEPENDS ${CMAKE_SOURCE_DIR}/docs/ecgconv.1 VERBATIM)
add_custom_target(ecgconv_manual ALL DEPENDS ${VEMLOT_ECGCONV_MANUAL})
install(FILES ${VEMLOT_ECGCONV_MANUAL} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
