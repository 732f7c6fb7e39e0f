# Folders built against Qt (qt/ and its tests, tests/qt/), once for each Qt.
#
# One CMake project cannot find both Qt 5 and Qt 6: their packages share the
# versionless Qt:: targets, and AUTOMOC takes a single moc. So such a folder
# is a project of its own too, built for one Qt major version
# (VEMLOT_QT_MAJOR) against this tree's libraries (find_package(Vemlot) with
# Vemlot_DIR naming this build). Its CMakeLists.txt serves both ways: added
# from the top-level, it calls vemlot_build_for_each_qt(NAME) and returns;
# configured on its own (its folder the top source folder), it builds.
include_guard(GLOBAL)
include(ExternalProject)

set(VEMLOT_QT_MAJORS 5 6 CACHE STRING "The Qt major versions to build the image plug-in for; empty for none")

# The Qt major versions of VEMLOT_QT_MAJORS this machine has, each looked
# for by its Gui package's file alone, so that a machine without it still
# builds everything else. Said once a configure run.
function(vemlot_qt_majors_found out)
  get_property(found GLOBAL PROPERTY VEMLOT_QT_FOUND SET)
  if(NOT found)
    set(majors)
    foreach(major IN LISTS VEMLOT_QT_MAJORS)
      find_file(VEMLOT_QT${major}_GUI_CONFIG Qt${major}GuiConfig.cmake
                PATH_SUFFIXES lib/${CMAKE_LIBRARY_ARCHITECTURE}/cmake/Qt${major}Gui lib/cmake/Qt${major}Gui)
      if(CMAKE_DISABLE_FIND_PACKAGE_Qt${major} OR NOT VEMLOT_QT${major}_GUI_CONFIG)
        message(STATUS "Qt ${major} not found: its image plug-in is not built (Debian: qtbase5-dev, qt6-base-dev)")
        if(VEMLOT_REQUIRE_DESKTOP)
          message(FATAL_ERROR "VEMLOT_REQUIRE_DESKTOP is set but Qt ${major} is missing")
        endif()
        continue()
      endif()
      list(APPEND majors ${major})
    endforeach()
    set_property(GLOBAL PROPERTY VEMLOT_QT_FOUND "${majors}")
  endif()
  get_property(majors GLOBAL PROPERTY VEMLOT_QT_FOUND)
  set(${out} "${majors}" PARENT_SCOPE)
endfunction()

# This tree's libraries as the Qt projects find them, written once.
function(vemlot_export_for_qt_builds)
  get_property(done GLOBAL PROPERTY VEMLOT_QT_EXPORTED)
  if(done)
    return()
  endif()
  export(TARGETS vemlot_build_options vemlot_format vemlot_decode vemlot_portable vemlot_thumbnail vemlot_encoder
               vemlot_picture_source
         NAMESPACE Vemlot:: FILE ${PROJECT_BINARY_DIR}/VemlotTargets.cmake)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/VemlotConfig.cmake.in ${PROJECT_BINARY_DIR}/VemlotConfig.cmake @ONLY)
  set_property(GLOBAL PROPERTY VEMLOT_QT_EXPORTED TRUE)
endfunction()

# vemlot_build_for_each_qt(NAME [ARGS...]): the calling folder configured and
# built again for each Qt found, as the target NAME_qtMAJOR, its tree in the
# folder's build tree as qtMAJOR/; ARGS are more -D settings for it. Sets
# VEMLOT_QT_BUILT in the caller to the majors built.
function(vemlot_build_for_each_qt name)
  vemlot_qt_majors_found(majors)
  if(majors)
    vemlot_export_for_qt_builds()
  endif()
  foreach(major IN LISTS majors)
    ExternalProject_Add(${name}_qt${major}
      SOURCE_DIR ${CMAKE_CURRENT_SOURCE_DIR}
      BINARY_DIR ${CMAKE_CURRENT_BINARY_DIR}/qt${major}
      CMAKE_ARGS -DVEMLOT_QT_MAJOR=${major} -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
                 -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER} -DVemlot_DIR=${PROJECT_BINARY_DIR} ${ARGN}
      DEPENDS vemlot_format vemlot_decode vemlot_portable vemlot_thumbnail vemlot_encoder vemlot_picture_source
      # Its sources are this tree's, which ExternalProject does not watch.
      BUILD_ALWAYS ON
      INSTALL_COMMAND ""
      USES_TERMINAL_BUILD ON)
  endforeach()
  set(VEMLOT_QT_BUILT "${majors}" PARENT_SCOPE)
endfunction()

# vemlot_qt_plugin_folder(OUT): where this project's Qt looks for image
# plug-ins, relative to Qt's own prefix, so that an install below a prefix of
# /usr puts a plug-in where Qt finds it. In a project built for one Qt.
function(vemlot_qt_plugin_folder out)
  get_target_property(qmake Qt${VEMLOT_QT_MAJOR}::qmake IMPORTED_LOCATION)
  execute_process(COMMAND ${qmake} -query QT_INSTALL_PREFIX OUTPUT_VARIABLE qt_prefix
                  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND ${qmake} -query QT_INSTALL_PLUGINS OUTPUT_VARIABLE qt_plugins
                  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  file(RELATIVE_PATH folder ${qt_prefix} ${qt_plugins})
  set(${out} ${folder}/imageformats PARENT_SCOPE)
endfunction()
