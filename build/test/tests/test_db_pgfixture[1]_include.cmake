if(EXISTS "/work/main/build/test/tests/test_db_pgfixture")
  if(NOT EXISTS "/work/main/build/test/tests/test_db_pgfixture[1]_tests.cmake" OR
     NOT "/work/main/build/test/tests/test_db_pgfixture[1]_tests.cmake" IS_NEWER_THAN "/work/main/build/test/tests/test_db_pgfixture" OR
     NOT "/work/main/build/test/tests/test_db_pgfixture[1]_tests.cmake" IS_NEWER_THAN "${CMAKE_CURRENT_LIST_FILE}")
    include("/usr/share/cmake-3.25/Modules/GoogleTestAddTests.cmake")
    gtest_discover_tests_impl(
      TEST_EXECUTABLE [==[/work/main/build/test/tests/test_db_pgfixture]==]
      TEST_EXECUTOR [==[]==]
      TEST_WORKING_DIR [==[/work/main/build/test/tests]==]
      TEST_EXTRA_ARGS [==[]==]
      TEST_PROPERTIES [==[ENVIRONMENT;TALLORIX_TEST_PG=/work/main/build/test/pgtest.env;FIXTURES_REQUIRED;pg]==]
      TEST_PREFIX [==[]==]
      TEST_SUFFIX [==[]==]
      TEST_FILTER [==[]==]
      NO_PRETTY_TYPES [==[FALSE]==]
      NO_PRETTY_VALUES [==[FALSE]==]
      TEST_LIST [==[test_db_pgfixture_TESTS]==]
      CTEST_FILE [==[/work/main/build/test/tests/test_db_pgfixture[1]_tests.cmake]==]
      TEST_DISCOVERY_TIMEOUT [==[60]==]
      TEST_XML_OUTPUT_DIR [==[]==]
    )
  endif()
  include("/work/main/build/test/tests/test_db_pgfixture[1]_tests.cmake")
else()
  add_test(test_db_pgfixture_NOT_BUILT test_db_pgfixture_NOT_BUILT)
endif()
