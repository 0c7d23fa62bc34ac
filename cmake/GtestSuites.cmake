# One CTest test per GoogleTest suite of a test program (instead of one per
# test): each test process pays the sanitizer runtime's start and the
# program's load once per suite, not once per test.
#
# tallorix_gtest_suites(<target> PREFIX <p> [ENVIRONMENT <v>...] [FIXTURES_REQUIRED <f>...])
# adds, when CTest runs, a test "<p>.<Suite>" running <target> with
# --gtest_filter=<Suite>.* for every suite the program lists. The list is
# read again whenever the program is newer than it.
function(tallorix_gtest_suites target)
  cmake_parse_arguments(ARG "" "PREFIX" "ENVIRONMENT;FIXTURES_REQUIRED" ${ARGN})
  set(list_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake")
  file(GENERATE OUTPUT "${include_file}" CONTENT "
set(bin \"$<TARGET_FILE:${target}>\")
set(list_file \"${list_file}\")
if(NOT EXISTS \"\${bin}\")
  add_test(${ARG_PREFIX}.NOT_BUILT \"\${bin}\")
  return()
endif()
if(NOT EXISTS \"\${list_file}\" OR \"\${bin}\" IS_NEWER_THAN \"\${list_file}\")
  execute_process(COMMAND \"\${bin}\" --gtest_list_tests OUTPUT_VARIABLE listing RESULT_VARIABLE rc TIMEOUT 120)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR \"\${bin} --gtest_list_tests failed: \${rc}\")
  endif()
  string(REPLACE \"\\n\" \";\" lines \"\${listing}\")
  set(script \"\")
  foreach(line IN LISTS lines)
    if(line MATCHES \"^([^ #][^ ]*)\\\\.\")
      set(suite \"\${CMAKE_MATCH_1}\")
      string(APPEND script \"add_test([=[${ARG_PREFIX}.\${suite}]=] [=[\${bin}]=] [=[--gtest_filter=\${suite}.*]=])\\n\")
      string(APPEND script \"set_tests_properties([=[${ARG_PREFIX}.\${suite}]=] PROPERTIES ENVIRONMENT [=[${ARG_ENVIRONMENT}]=] FIXTURES_REQUIRED [=[${ARG_FIXTURES_REQUIRED}]=])\\n\")
    endif()
  endforeach()
  file(WRITE \"\${list_file}\" \"\${script}\")
endif()
include(\"\${list_file}\")
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
