# The engine is built from rooms, one CMake object library each, declared from the lowest
# layer up (platform, numerics, the rooms of data/, of estimation/, of procedures/, the
# headless shell). All of them end up in the one shared library `qvcore`.
#
# The layering holds by construction: a room compiles with one include folder of its own,
# a farm of links to its own headers and to those of the rooms declared before it, and not
# with the source root. A room that includes a header of a higher room does not build
# ("No such file or directory"). Includes still name the room from the source root
# (`#include "data/store/Dataset.h"`), so code reads the same everywhere.
#
# Test programs, benchmarks, fuzz targets and the programs see the whole source root.

set_property(GLOBAL PROPERTY QV_ROOM_HEADERS "")
set_property(GLOBAL PROPERTY QV_ROOMS "")

# qv_room(TARGET DIRECTORY [SOURCES ...]): declares the room whose files lie in DIRECTORY
# (relative to the source root). A room without sources yet is an interface library that
# later sources can be added to with target_sources once it has some.
function(qv_room target directory)
  cmake_parse_arguments(ARG "" "" "SOURCES" ${ARGN})

  file(GLOB own_headers CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${directory}/*.h")
  get_property(visible GLOBAL PROPERTY QV_ROOM_HEADERS)
  list(APPEND visible ${own_headers})
  set_property(GLOBAL PROPERTY QV_ROOM_HEADERS "${visible}")

  set(farm "${CMAKE_BINARY_DIR}/rooms/${target}")
  file(REMOVE_RECURSE "${farm}")
  foreach(header IN LISTS visible)
    file(RELATIVE_PATH relative "${PROJECT_SOURCE_DIR}" "${header}")
    get_filename_component(folder "${farm}/${relative}" DIRECTORY)
    file(MAKE_DIRECTORY "${folder}")
    file(CREATE_LINK "${header}" "${farm}/${relative}" SYMBOLIC)
  endforeach()

  get_property(below GLOBAL PROPERTY QV_ROOMS)
  if(ARG_SOURCES)
    add_library(${target} OBJECT ${ARG_SOURCES})
    target_include_directories(${target} PRIVATE "${farm}")
    target_link_libraries(${target} PUBLIC Threads::Threads)
    qv_set_warnings(${target})
    target_link_libraries(qvcore PRIVATE ${target})
  else()
    add_library(${target} INTERFACE)
  endif()
  # Each room links the rooms below it only.
  list(LENGTH below count)
  if(count GREATER 0)
    list(GET below -1 previous)
    if(ARG_SOURCES)
      target_link_libraries(${target} PUBLIC ${previous})
    else()
      target_link_libraries(${target} INTERFACE ${previous})
    endif()
  endif()
  set_property(GLOBAL APPEND PROPERTY QV_ROOMS ${target})
  set_property(TARGET ${target} PROPERTY QV_ROOM_FARM "${farm}")
endfunction()
