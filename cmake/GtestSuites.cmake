# One CTest test per area of a test program (the folder tests/<kind>/<area>/
# its suites are written in), running all of that area's GoogleTest suites in
# one process. Each test process pays the sanitizer runtime's start, the
# program's load and, for database tests, the making of its schema templates;
# once per area costs about half the test time of small suites that once per
# suite did.
#
# tallorix_gtest_suites(<target> PREFIX <p> SOURCE_DIR <dir> [ENVIRONMENT <v>...]
#                       [FIXTURES_REQUIRED <f>...] [COSTS <area>:<seconds>...])
# adds, when CTest runs, a test "<p>.<area>" running <target> with
# --gtest_filter=<Suite>.*:<Suite>.*... for every area under <dir>. A suite
# belongs to the area of the file of its first test; a suite written outside
# <dir> gets a test of its own, named after it. COSTS gives an area's CTest
# COST, its seconds seen here: a fresh clone has no timing history, and CTest
# starts the costliest tests first. The list is read again whenever the
# program or this declaration is newer than it.
function(tallorix_gtest_suites target)
  cmake_parse_arguments(ARG "" "PREFIX;SOURCE_DIR" "ENVIRONMENT;FIXTURES_REQUIRED;COSTS" ${ARGN})
  set(cost_defs "")
  foreach(pair IN LISTS ARG_COSTS)
    string(REPLACE ":" ";" pair "${pair}")
    list(GET pair 0 area)
    list(GET pair 1 seconds)
    string(MAKE_C_IDENTIFIER "${ARG_PREFIX}_${area}" key)
    string(APPEND cost_defs "set(cost_${key} ${seconds})\n")
  endforeach()
  set(list_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  set(json_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_listing.json")
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake")
  file(GENERATE OUTPUT "${include_file}" CONTENT "
set(bin \"$<TARGET_FILE:${target}>\")
set(list_file \"${list_file}\")
set(json_file \"${json_file}\")
${cost_defs}if(NOT EXISTS \"\${bin}\")
  add_test(${ARG_PREFIX}.NOT_BUILT \"\${bin}\")
  return()
endif()
if(NOT EXISTS \"\${list_file}\" OR \"\${bin}\" IS_NEWER_THAN \"\${list_file}\"
   OR \"${include_file}\" IS_NEWER_THAN \"\${list_file}\")
  file(REMOVE \"\${json_file}\")
  execute_process(COMMAND \"\${bin}\" --gtest_list_tests \"--gtest_output=json:\${json_file}\"
                  OUTPUT_QUIET RESULT_VARIABLE rc TIMEOUT 120)
  if(NOT rc EQUAL 0 OR NOT EXISTS \"\${json_file}\")
    message(FATAL_ERROR \"\${bin} --gtest_list_tests failed: \${rc}\")
  endif()
  file(READ \"\${json_file}\" listing)
  string(JSON count LENGTH \"\${listing}\" testsuites)
  set(areas \"\")
  set(placed 0)
  if(count GREATER 0)
    math(EXPR last \"\${count} - 1\")
    foreach(i RANGE \${last})
      string(JSON suite GET \"\${listing}\" testsuites \${i} name)
      string(JSON file GET \"\${listing}\" testsuites \${i} testsuite 0 file)
      set(area \"\${suite}\")
      string(FIND \"\${file}\" \"${ARG_SOURCE_DIR}/\" at)
      if(at EQUAL 0)
        string(LENGTH \"${ARG_SOURCE_DIR}/\" skip)
        string(SUBSTRING \"\${file}\" \${skip} -1 rest)
        string(FIND \"\${rest}\" \"/\" slash)
        if(slash GREATER 0)
          string(SUBSTRING \"\${rest}\" 0 \${slash} area)
        endif()
      endif()
      # Named per program: CTest reads every program's list in one scope.
      string(MAKE_C_IDENTIFIER \"${ARG_PREFIX}_\${area}\" key)
      if(NOT DEFINED filter_\${key})
        list(APPEND areas \"\${area}\")
        set(filter_\${key} \"\${suite}.*\")
      else()
        string(APPEND filter_\${key} \":\${suite}.*\")
      endif()
    endforeach()
  endif()
  set(script \"\")
  foreach(area IN LISTS areas)
    string(MAKE_C_IDENTIFIER \"${ARG_PREFIX}_\${area}\" key)
    string(REPLACE \":\" \";\" suites \"\${filter_\${key}}\")
    list(LENGTH suites n)
    math(EXPR placed \"\${placed} + \${n}\")
    string(APPEND script \"add_test([=[${ARG_PREFIX}.\${area}]=] [=[\${bin}]=] [=[--gtest_filter=\${filter_\${key}}]=])\\n\")
    string(APPEND script \"set_tests_properties([=[${ARG_PREFIX}.\${area}]=] PROPERTIES ENVIRONMENT [=[${ARG_ENVIRONMENT}]=] FIXTURES_REQUIRED [=[${ARG_FIXTURES_REQUIRED}]=])\\n\")
    if(DEFINED cost_\${key})
      string(APPEND script \"set_tests_properties([=[${ARG_PREFIX}.\${area}]=] PROPERTIES COST \${cost_\${key}})\\n\")
    endif()
  endforeach()
  if(NOT placed EQUAL count)
    message(FATAL_ERROR \"\${bin}: \${placed} of \${count} suites placed in a test\")
  endif()
  file(WRITE \"\${list_file}\" \"\${script}\")
endif()
include(\"\${list_file}\")
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
