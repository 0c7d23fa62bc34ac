# Helpers shared by every folder's CMakeLists.

# tallorix_library(<name> [LIBS ...] [ONLY files...] [EXCLUDE files...] [ALONE files...]): a static library from
# every .cpp in the calling folder (new files are picked up without editing CMake), or from the ONLY ones, with the
# repository root as include root and a common precompiled header.
function(tallorix_library name)
  cmake_parse_arguments(ARG "" "" "LIBS;ONLY;EXCLUDE;ALONE" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(ARG_ONLY)
    list(TRANSFORM ARG_ONLY PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ OUTPUT_VARIABLE srcs)
  endif()
  foreach(ex IN LISTS ARG_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "/${ex}$")
  endforeach()
  if(NOT srcs)
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_LIBS})
    return()
  endif()
  # Files that keep their own unit: a class of theirs has a member whose
  # type is file-local, which a unity unit would see as declared elsewhere.
  foreach(alone IN LISTS ARG_ALONE)
    set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/${alone} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endforeach()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  target_precompile_headers(${name} REUSE_FROM tallorix_pch)
endfunction()
