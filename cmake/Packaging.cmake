# What `cmake --install` puts on a Unix system and how cpack packs it as
# Debian packages, one per part a user may want alone: `ecgconv` (the
# `ecgconv` and `desktop` components: the converter, the file types, the
# thumbnailer, the double-click), one for each Qt's image plug-in, one for
# GIMP's file plug-in, and one each for the gdk-pixbuf and imlib2 loaders,
# so that the converter pulls in no toolkit. The loaders need no maintainer
# scripts: installing into gdk-pixbuf's loaders folder sets off the trigger
# by which gdk-pixbuf's own package rebuilds its loaders cache.

if(WIN32 OR EMSCRIPTEN)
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

# Who answers for the packages: Debian wants a name and a mail address.
# Whoever builds the packages for others puts their own.
set(VEMLOT_MAINTAINER "the Vemlot project and its contributors <vemlot@vemlot.invalid>" CACHE STRING
    "The Debian packages' Maintainer: a name and <a mail address>")

# Each package's changelog, share/doc/PACKAGE/changelog.gz, as Debian's own
# native packages have one: this version's entry, dated by the last commit
# (the packages' files are dated by it too), compressed without a time.
execute_process(COMMAND git log -1 --format=%cD WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
                OUTPUT_VARIABLE VEMLOT_CHANGELOG_DATE OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT VEMLOT_CHANGELOG_DATE)
  string(TIMESTAMP VEMLOT_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
endif()
configure_file(${CMAKE_SOURCE_DIR}/packaging/debian/changelog.in ${CMAKE_BINARY_DIR}/changelog @ONLY)
set(VEMLOT_CHANGELOG ${CMAKE_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${VEMLOT_CHANGELOG}
                   COMMAND sh -c "\"$1\" -9nc \"$2\" > \"$3\"" sh ${VEMLOT_GZIP} ${CMAKE_BINARY_DIR}/changelog
                           ${VEMLOT_CHANGELOG}
                   DEPENDS ${CMAKE_BINARY_DIR}/changelog VERBATIM)
add_custom_target(vemlot_changelog ALL DEPENDS ${VEMLOT_CHANGELOG})

# Debian wants the licence as share/doc/PACKAGE/copyright in each package,
# in its machine-readable form; the text is LICENSE's own.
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

# The packages: the name of each, the install components it takes, and the
# packages it needs besides the libraries dpkg-shlibdeps finds. The Qt
# plug-ins need the file types, which the ecgconv package carries: Qt viewers
# and KDE's thumbnails choose a picture's reader by the desktop's type.
set(VEMLOT_DEB_PACKAGES ecgconv vemlot-qt5-plugin vemlot-qt6-plugin vemlot-gimp-plugin vemlot-gdk-pixbuf-loader
                        vemlot-imlib2-loader)
set(VEMLOT_DEB_ecgconv_COMPONENTS ecgconv desktop)
set(VEMLOT_DEB_vemlot-qt5-plugin_COMPONENTS qt5-plugin)
set(VEMLOT_DEB_vemlot-qt6-plugin_COMPONENTS qt6-plugin)
set(VEMLOT_DEB_vemlot-qt5-plugin_DEPENDS "ecgconv (= ${VEMLOT_DEB_VERSION})")
set(VEMLOT_DEB_vemlot-qt6-plugin_DEPENDS "ecgconv (= ${VEMLOT_DEB_VERSION})")
# GIMP knows the pictures by their extension, so its plug-in needs GIMP alone.
set(VEMLOT_DEB_vemlot-gimp-plugin_COMPONENTS gimp-plugin)
set(VEMLOT_DEB_vemlot-gimp-plugin_DEPENDS "gimp (>= 2.10)")
set(VEMLOT_DEB_vemlot-gimp-plugin_SUMMARY "X680x0 ECG pictures: file plug-in for GIMP 2.10")
set(VEMLOT_DEB_vemlot-gimp-plugin_TEXT "With this plug-in GIMP opens the 8-bit indexed X680x0 ECG pictures of the
Sharp X680x0 computers as indexed images, in the colours of their EPL
palettes and in their order, and exports indexed images as ECG pictures with
their palettes, every pixel's index kept.")
# GTK viewers ask gdk-pixbuf for a loader by the desktop's file type, so
# the loader needs ecgconv's package as the Qt plug-ins do. imlib2 asks its
# loaders by name and content alone: feh and nsxiv need nothing more, and
# ecgconv's package (the double-click, the thumbnails) is only recommended.
set(VEMLOT_DEB_vemlot-gdk-pixbuf-loader_COMPONENTS gdk-pixbuf-loader)
set(VEMLOT_DEB_vemlot-gdk-pixbuf-loader_DEPENDS "ecgconv (= ${VEMLOT_DEB_VERSION})")
set(VEMLOT_DEB_vemlot-gdk-pixbuf-loader_SUMMARY "X680x0 ECG pictures: gdk-pixbuf loader for GTK viewers")
set(VEMLOT_DEB_vemlot-gdk-pixbuf-loader_TEXT "Through this loader every program that reads pictures with gdk-pixbuf (GTK 3
and GTK 4 viewers such as eog, gdk-pixbuf's thumbnailer) opens the 8-bit
indexed X680x0 ECG pictures of the Sharp X680x0 computers, in the colours of
their EPL palettes.")
set(VEMLOT_DEB_vemlot-imlib2-loader_COMPONENTS imlib2-loader)
set(VEMLOT_DEB_vemlot-imlib2-loader_RECOMMENDS "ecgconv (= ${VEMLOT_DEB_VERSION})")
# dpkg-shlibdeps names the oldest imlib2 with the functions it calls; the
# loader's interface (a module record of version 1) is imlib2 1.10's.
set(VEMLOT_DEB_vemlot-imlib2-loader_DEPENDS "libimlib2 (>= 1.10)")
set(VEMLOT_DEB_vemlot-imlib2-loader_SUMMARY "X680x0 ECG pictures: imlib2 loader for feh and nsxiv")
set(VEMLOT_DEB_vemlot-imlib2-loader_TEXT "Through this loader every program that reads pictures with imlib2 (feh,
nsxiv) opens the 8-bit indexed X680x0 ECG pictures of the Sharp X680x0
computers, in the colours of their EPL palettes.")
set(VEMLOT_DEB_ecgconv_SUMMARY "X680x0 ECG pictures: converter, file types and thumbnails")
set(VEMLOT_DEB_vemlot-qt5-plugin_SUMMARY "X680x0 ECG pictures: image plug-in for Qt 5 viewers")
set(VEMLOT_DEB_vemlot-qt6-plugin_SUMMARY "X680x0 ECG pictures: image plug-in for Qt 6 viewers")
# dpkg shows the lines as they are, so they stay under 80 characters.
set(VEMLOT_DEB_ecgconv_TEXT "ecgconv converts the 8-bit indexed X680x0 ECG pictures of the Sharp X680x0
computers, with the colours of their EPL palettes, into indexed PNG or BMP
files, and PNG files into ECG pictures with their palettes, using the format
code of the Vemlot SUSIE plug-in. The package also gives desktops the file
types of ECG pictures and EPL palettes, and their thumbnails.")
foreach(major 5 6)
  set(VEMLOT_DEB_vemlot-qt${major}-plugin_TEXT "Through this plug-in every program that reads pictures with Qt ${major} (image
viewers, thumbnailers) opens the 8-bit indexed X680x0 ECG pictures of the
Sharp X680x0 computers, in the colours of their EPL palettes.")
endforeach()
# Called once the whole tree is read, when every install component is known:
# a package whose components were not built (a Qt that is missing) is not
# made, rather than made holding its licence alone.
function(vemlot_describe_deb_packages)
  get_cmake_property(built COMPONENTS)
  foreach(package IN LISTS VEMLOT_DEB_PACKAGES)
    set(present)
    foreach(component IN LISTS VEMLOT_DEB_${package}_COMPONENTS)
      if(component IN_LIST built)
        list(APPEND present ${component})
        string(TOUPPER ${component} component)
        set(CPACK_COMPONENT_${component}_GROUP ${package} PARENT_SCOPE)
      endif()
    endforeach()
    if(NOT present)
      continue()
    endif()
    list(GET present 0 first_component)
    install(FILES ${CMAKE_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}
            COMPONENT ${first_component})
    # Built with everything, as the packages are; an install of ecgconv alone
    # from its own targets (docs/ecgconv.md) goes without it.
    install(FILES ${VEMLOT_CHANGELOG} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}
            COMPONENT ${first_component} OPTIONAL)
    # What lintian reports of the package that is no fault, each with its why.
    set(overrides ${CMAKE_SOURCE_DIR}/packaging/debian/lintian-overrides/${package})
    if(EXISTS ${overrides})
      install(FILES ${overrides} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides COMPONENT ${first_component})
    endif()
    string(TOUPPER ${package} group)
    set(CPACK_DEBIAN_${group}_PACKAGE_NAME ${package} PARENT_SCOPE)
    set(CPACK_DEBIAN_${group}_DESCRIPTION "${VEMLOT_DEB_${package}_SUMMARY}\n${VEMLOT_DEB_${package}_TEXT}"
        PARENT_SCOPE)
    if(VEMLOT_DEB_${package}_DEPENDS)
      set(CPACK_DEBIAN_${group}_PACKAGE_DEPENDS "${VEMLOT_DEB_${package}_DEPENDS}" PARENT_SCOPE)
    endif()
    if(VEMLOT_DEB_${package}_RECOMMENDS)
      set(CPACK_DEBIAN_${group}_PACKAGE_RECOMMENDS "${VEMLOT_DEB_${package}_RECOMMENDS}" PARENT_SCOPE)
    endif()
    # Installing one in place of the earlier package of everything takes its files.
    set(CPACK_DEBIAN_${group}_PACKAGE_CONFLICTS ${VEMLOT_PACKAGE} PARENT_SCOPE)
    set(CPACK_DEBIAN_${group}_PACKAGE_REPLACES ${VEMLOT_PACKAGE} PARENT_SCOPE)
  endforeach()
endfunction()
# Only the package with the MIME files keeps the MIME database.
set(CPACK_DEBIAN_ECGCONV_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/packaging/debian/postinst
                                               ${CMAKE_SOURCE_DIR}/packaging/debian/postrm)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${VEMLOT_PACKAGE})
set(CPACK_PACKAGE_VENDOR "the Vemlot project and its contributors")
set(CPACK_PACKAGE_CONTACT "${VEMLOT_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VEMLOT_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${VEMLOT_DEB_VERSION})
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# The same commit makes the same package, stripped throughout.
set(CPACK_VEMLOT_SOURCE_DIR ${CMAKE_SOURCE_DIR})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_SOURCE_DIR}/cmake/PackageStamp.cmake)
find_program(VEMLOT_STRIP NAMES ${CMAKE_STRIP} strip REQUIRED)
set(CPACK_VEMLOT_STRIP ${VEMLOT_STRIP})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/StripPackage.cmake)
# dpkg-shlibdeps names the packages of the libraries the programs link.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
# Packed once the whole tree is read, so that every install component (the
# desktop's and the Qt plug-ins' come later) is known to cpack.
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL vemlot_describe_deb_packages)
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL include CPack)
