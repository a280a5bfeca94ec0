# cmake -DBIN=... -DOUT=... -DPROPS=... -DWORKDIR=... -P TestSuites.cmake
# Lists the test program's suites and writes a CTest file with one test per suite: the suite's
# tests run in one process, whose start (and, under the sanitizers, the leak check at its end)
# is paid once a suite rather than once a test.
execute_process(COMMAND ${BIN} --gtest_list_tests OUTPUT_VARIABLE listing RESULT_VARIABLE rc
                TIMEOUT 60)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${BIN} --gtest_list_tests failed (${rc}):\n${listing}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(body "include([=[${PROPS}]=])\n")
set(suites)
foreach(line IN LISTS lines)
  # A suite's line starts in the first column and ends its name with a dot; a typed or
  # parameterised suite's line has a comment after it.
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(suite ${CMAKE_MATCH_1})
    list(APPEND suites ${suite})
    string(APPEND body "add_test([=[${suite}]=] [=[${BIN}]=] [=[--gtest_filter=${suite}.*]=])\n")
    string(APPEND body "set_tests_properties([=[${suite}]=] PROPERTIES WORKING_DIRECTORY [=[${WORKDIR}]=] \${kv_suite_props})\n")
  endif()
endforeach()
if(NOT suites)
  message(FATAL_ERROR "${BIN} lists no test suite:\n${listing}")
endif()
file(WRITE ${OUT}.tmp "${body}")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
