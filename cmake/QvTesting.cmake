# GoogleTest: built from Debian's source package when it is there, so that sanitizer
# builds instrument it too; otherwise the installed library.
if(EXISTS /usr/src/googletest/CMakeLists.txt AND NOT TARGET gtest)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  # googletest's own build defines the GTest:: aliases. Its sources meet the same false
  # -Wrestrict alarm of g++ 12 as ours (see QvCompilerSettings.cmake).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(gtest PRIVATE -Wno-restrict)
  endif()
else()
  find_package(GTest REQUIRED)
endif()
include(GoogleTest)

# qv_add_test(name SOURCES ...): one test program per folder, its cases registered
# with CTest one by one.
function(qv_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  # A folder whose tests are still to come has no program yet.
  if(NOT ARG_SOURCES)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE qvcore qvtestsupport GTest::gmock GTest::gtest_main ${ARG_LIBS})
  qv_set_warnings(${name})
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    PROPERTIES ENVIRONMENT "QV_SOURCE_DIR=${PROJECT_SOURCE_DIR};QT_QPA_PLATFORM=offscreen"
    DISCOVERY_TIMEOUT 60)
endfunction()

# qv_add_gui_test(name ON_SCREEN filter SOURCES ... [LIBS ...]): the test program of a
# folder of windows. It brings its own main (the windows need a QApplication) and runs on
# the offscreen platform with no display. Its cases that match the on-screen filter (a
# gtest filter, "Suite.*") run again on a virtual X display of their own (Xvfb, through
# cmake/with-virtual-display.sh), with a window manager that gives the windows their frames
# and captions (cmake/with-window-manager.sh), where they save pictures of the windows,
# frames and all, to build/screenshots/; without Xvfb they are only skipped.
# They drive the windows with QTest's mouse and key events.
find_program(QV_XVFB Xvfb)
find_package(Qt6 REQUIRED COMPONENTS Test)
function(qv_add_gui_test name)
  cmake_parse_arguments(ARG "" "ON_SCREEN" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${PROJECT_SOURCE_DIR}/tests/support/GuiTestMain.cpp ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} qvgui qvcore qvtestsupport Qt6::Test GTest::gmock GTest::gtest)
  qv_set_warnings(${name})
  target_compile_definitions(${name} PRIVATE QV_SCREENSHOT_DIR="${CMAKE_BINARY_DIR}/screenshots")
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    PROPERTIES ENVIRONMENT "QV_SOURCE_DIR=${PROJECT_SOURCE_DIR};QT_QPA_PLATFORM=offscreen"
    DISCOVERY_TIMEOUT 60)
  if(QV_XVFB AND ARG_ON_SCREEN)
    add_test(NAME ${name}_on_screen
             COMMAND ${PROJECT_SOURCE_DIR}/cmake/with-virtual-display.sh
                     ${PROJECT_SOURCE_DIR}/cmake/with-window-manager.sh
                     $<TARGET_FILE:${name}> --gtest_filter=${ARG_ON_SCREEN}
             WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
    set_tests_properties(${name}_on_screen PROPERTIES
                         ENVIRONMENT "QV_SOURCE_DIR=${PROJECT_SOURCE_DIR};QT_QPA_PLATFORM=xcb"
                         LABELS xvfb
                         TIMEOUT 300
                         # The pictures wait for windows to be drawn and framed: under the
                         # load of the whole suite around them they could be taken early.
                         RUN_SERIAL TRUE)
  endif()
endfunction()
