# What `cmake --install` puts on a Unix system and how cpack packs it as a
# Debian package. The package takes everything installed, so install rules
# elsewhere in the tree join it without a change here.

if(WIN32)
  return()
endif()

include(GNUInstallDirs)

install(TARGETS ecgconv RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ecgconv)

# Manual pages are installed compressed, as man-db and Debian expect them;
# -n keeps the build time out of the file.
find_program(VEMLOT_GZIP gzip REQUIRED)
set(VEMLOT_ECGCONV_MANUAL ${CMAKE_BINARY_DIR}/ecgconv.1.gz)
add_custom_command(OUTPUT ${VEMLOT_ECGCONV_MANUAL}
                   COMMAND sh -c "\"$1\" -9nc \"$2\" > \"$3\"" sh ${VEMLOT_GZIP} ${CMAKE_SOURCE_DIR}/docs/ecgconv.1
                           ${VEMLOT_ECGCONV_MANUAL}
                   DEPENDS ${CMAKE_SOURCE_DIR}/docs/ecgconv.1 VERBATIM)
add_custom_target(ecgconv_manual ALL DEPENDS ${VEMLOT_ECGCONV_MANUAL})
install(FILES ${VEMLOT_ECGCONV_MANUAL} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ecgconv)

# Debian wants the licence as share/doc/PACKAGE/copyright, in its
# machine-readable form; the text is LICENSE's own.
set(VEMLOT_PACKAGE vemlot)
file(READ ${CMAKE_SOURCE_DIR}/LICENSE VEMLOT_LICENSE_TEXT)
string(REGEX REPLACE "\n+$" "" VEMLOT_LICENSE_TEXT "${VEMLOT_LICENSE_TEXT}")
string(REGEX REPLACE "\n\n" "\n.\n" VEMLOT_LICENSE_TEXT "${VEMLOT_LICENSE_TEXT}")
string(REGEX REPLACE "\n" "\n " VEMLOT_LICENSE_TEXT "${VEMLOT_LICENSE_TEXT}")
file(WRITE ${CMAKE_BINARY_DIR}/copyright
     "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
     "Upstream-Name: Vemlot\n\n"
     "Files: *\n"
     "Copyright: 2026 the Vemlot project and its contributors\n"
     "License: Expat\n"
     " ${VEMLOT_LICENSE_TEXT}\n")
install(FILES ${CMAKE_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${VEMLOT_PACKAGE})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${VEMLOT_PACKAGE})
set(CPACK_PACKAGE_VENDOR "the Vemlot project and its contributors")
set(CPACK_PACKAGE_CONTACT "the Vemlot project and its contributors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "X680x0 ECG pictures: converter, file types, thumbnails, Qt plug-in")
# cpack puts the summary above this as the first line; dpkg shows the lines
# as they are, so they stay under 80 characters.
set(CPACK_PACKAGE_DESCRIPTION "ecgconv converts the 8-bit indexed X680x0 ECG pictures of the Sharp X680x0
computers, with the colours of their EPL palettes, into indexed PNG or BMP
files, and PNG files into ECG pictures with their palettes, using the format
code of the Vemlot SUSIE plug-in. The package also gives desktops the file
types of ECG pictures and EPL palettes, their thumbnails, and an image
plug-in through which Qt 5 and Qt 6 viewers open them.")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# dpkg-shlibdeps names the packages of the libraries the programs link.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/packaging/debian/postinst
                                       ${CMAKE_SOURCE_DIR}/packaging/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
include(CPack)
