# CMake generated Testfile for 
# Source directory: /work/main/tests
# Build directory: /work/main/build/test/tests
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/main/build/test/tests/test_db_pgfixture[1]_include.cmake")
add_test([=[pg_server_start]=] "/work/main/scripts/pg-test-server" "start" "/work/main/build/test/pgtest.env")
set_tests_properties([=[pg_server_start]=] PROPERTIES  FIXTURES_SETUP "pg" _BACKTRACE_TRIPLES "/work/main/tests/CMakeLists.txt;9;add_test;/work/main/tests/CMakeLists.txt;0;")
add_test([=[pg_server_stop]=] "/work/main/scripts/pg-test-server" "stop" "/work/main/build/test/pgtest.env")
set_tests_properties([=[pg_server_stop]=] PROPERTIES  FIXTURES_CLEANUP "pg" _BACKTRACE_TRIPLES "/work/main/tests/CMakeLists.txt;11;add_test;/work/main/tests/CMakeLists.txt;0;")
subdirs("support")
