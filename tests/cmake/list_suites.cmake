# Writes the test suites of a GoogleTest program, one name a line, for the
# test list (tests/CMakeLists.txt): run after each link of the program.
#   cmake -D PROGRAM=<program> -D OUTPUT=<file> -D TIMEOUT=<seconds> -P list_suites.cmake
execute_process(COMMAND "${PROGRAM}" --gtest_list_tests
  OUTPUT_FILE "${OUTPUT}.listing" ERROR_VARIABLE errors RESULT_VARIABLE status TIMEOUT ${TIMEOUT})
if(NOT status EQUAL 0)
  file(REMOVE "${OUTPUT}" "${OUTPUT}.listing")
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${status}):\n${errors}")
endif()
# A suite's line is "Suite." or "Prefix/Suite/0.  # TypeParam = ..."; its tests are indented.
file(STRINGS "${OUTPUT}.listing" lines REGEX "^[A-Za-z_][A-Za-z0-9_/]*\\.")
set(suites "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "\\..*" "" suite "${line}")
  string(APPEND suites "${suite}\n")
endforeach()
file(WRITE "${OUTPUT}" "${suites}")
file(REMOVE "${OUTPUT}.listing")
