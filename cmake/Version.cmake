# The version, defined once by project() in the top-level CMakeLists.txt
# (MAJOR.MINOR.PATCH), and how each artefact spells it:
#   VEMLOT_VERSION_TEXT  "0.20" (MAJOR.MINOR, with .PATCH when it is not 0): what
#                        users read, in the plug-in's texts ("ver.0.20"),
#                        ecgconv --version, the Windows zip's and installers'
#                        names, the WIC codec's registry entry
#   VEMLOT_DEB_VERSION   the Debian packages' version: the same text, which
#                        Debian orders after the 0.2.0 of earlier packages
#   VEMLOT_MSI_VERSION   the installers' ProductVersion, all three parts
#                        ("0.20.0"), as Windows Installer compares them; a
#                        cache variable, lowered only to make an older
#                        installer for the upgrade tests
#   VEMLOT_VERSION_MAJOR, _MINOR, _PATCH  the numbers, for version resources
# The header vemlot_version.h (target vemlot_version) holds them for the
# sources and scripts that read them.
include(${CMAKE_CURRENT_LIST_DIR}/VersionText.cmake)
vemlot_version_text(VEMLOT_VERSION_TEXT ${PROJECT_VERSION_MAJOR} ${PROJECT_VERSION_MINOR} ${PROJECT_VERSION_PATCH})
set(VEMLOT_DEB_VERSION ${VEMLOT_VERSION_TEXT})
set(VEMLOT_MSI_VERSION ${PROJECT_VERSION} CACHE STRING
    "The Windows installers' ProductVersion, MAJOR.MINOR.PATCH (only an upgrade test makes one lower than the project's)")
configure_file(${CMAKE_CURRENT_LIST_DIR}/version.h.in ${PROJECT_BINARY_DIR}/generated/vemlot_version.h @ONLY)

add_library(vemlot_version INTERFACE)
target_include_directories(vemlot_version INTERFACE $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/generated>)
