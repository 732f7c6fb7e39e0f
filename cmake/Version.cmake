# The version, defined once by project() in the top-level CMakeLists.txt, as
# each artefact spells it:
#   VEMLOT_VERSION_TEXT  "0.20" for 0.2.0: the form the plug-in's texts have
#                        always shown, kept while minor and patch are one
#                        digit each; otherwise all three parts with their dots
#                        ("0.2.10", "0.21.0"), which the one-dot form can never be
# and the header vemlot_version.h (target vemlot_version) for the sources
# that print it.
include(${CMAKE_CURRENT_LIST_DIR}/VersionText.cmake)
vemlot_version_text(VEMLOT_VERSION_TEXT ${PROJECT_VERSION_MAJOR} ${PROJECT_VERSION_MINOR} ${PROJECT_VERSION_PATCH})
configure_file(${CMAKE_CURRENT_LIST_DIR}/version.h.in ${PROJECT_BINARY_DIR}/generated/vemlot_version.h @ONLY)

add_library(vemlot_version INTERFACE)
target_include_directories(vemlot_version INTERFACE $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/generated>)
