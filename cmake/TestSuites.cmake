cmake_minimum_required(VERSION 3.25)
# cmake -DBIN=... -DOUT=... -DPROPS=... -DWORKDIR=... -P TestSuites.cmake
# Lists the test program's suites and writes a CTest file with one test per suite: the suite's
# tests run in one process, whose start (and, under the sanitizers, the leak check at its end)
# is paid once a suite rather than once a test; these are labelled "suite". A suite of
# kv_per_test_suites (in PROPS) gets one test per test instead, each in a process of its own. One
# more test, named after the program and labelled "whole", runs the program whole (all but those
# suites), as a developer runs it: state one test leaves behind fails the test after it there, as
# it never does in a suite alone. A run
# in which a test skipped (and none failed) ends with skip_code (tests/TestMain.cpp), which CTest
# reports as skipped, not passed.
include(${PROPS})
execute_process(COMMAND ${BIN} --gtest_list_tests OUTPUT_VARIABLE listing RESULT_VARIABLE rc
                TIMEOUT 60)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${BIN} --gtest_list_tests failed (${rc}):\n${listing}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(body "include([=[${PROPS}]=])\n")
set(suites)
set(skip_code 77)
function(kv_add_listed_test name filter)
  list(JOIN ARGN " " more)
  string(APPEND body "add_test([=[${name}]=] [=[${BIN}]=] [=[--gtest_filter=${filter}]=] "
                     "[=[--kv_skipped_exit_code=${skip_code}]=])\n")
  string(APPEND body "set_tests_properties([=[${name}]=] PROPERTIES WORKING_DIRECTORY [=[${WORKDIR}]=] "
                     "SKIP_RETURN_CODE ${skip_code} \${kv_suite_props} ${more})\n")
  set(body "${body}" PARENT_SCOPE)
endfunction()
set(suite)
foreach(line IN LISTS lines)
  # A suite's line starts in the first column and ends its name with a dot; a typed or
  # parameterised suite's line has a comment after it. Its tests follow, indented.
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(suite ${CMAKE_MATCH_1})
    list(APPEND suites ${suite})
    if(NOT suite IN_LIST kv_per_test_suites)
      kv_add_listed_test(${suite} "${suite}.*" LABELS suite)
    endif()
  elseif(suite IN_LIST kv_per_test_suites AND line MATCHES "^  ([^ #]+)")
    kv_add_listed_test(${suite}.${CMAKE_MATCH_1} "${suite}.${CMAKE_MATCH_1}")
  endif()
endforeach()
if(NOT suites)
  message(FATAL_ERROR "${BIN} lists no test suite:\n${listing}")
endif()
# The whole run is the longest of the program's tests: started first (a high cost), so that it
# does not start last and alone at the end of a parallel run.
get_filename_component(program ${BIN} NAME)
set(whole_filter "*")
set(apart)
foreach(suite IN LISTS kv_per_test_suites)
  list(APPEND apart "${suite}.*")
endforeach()
if(apart)
  list(JOIN apart ":" apart)
  set(whole_filter "*-${apart}")
endif()
kv_add_listed_test(${program} "${whole_filter}" LABELS whole COST 1000)
file(WRITE ${OUT}.tmp "${body}")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
