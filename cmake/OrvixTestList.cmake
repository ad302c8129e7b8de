# Run after a test binary is linked (cmake -P): writes the binary's list of tests, as GoogleTest prints it, to
# OUTPUT, for cmake/OrvixTestEntries.cmake to register when CTest reads the build folder. The file is written
# only when the list changed, and a binary that cannot list its tests fails the build.
#   -D BINARY=<test binary> -D OUTPUT=<file> -D WORKING_DIRECTORY=<folder> [-D LAUNCHER=<command;args>]
#   [-D SOURCE_DIR=<checkout>] [-D BINARY_DIR=<build folder>]
cmake_minimum_required(VERSION 3.25)
foreach(required BINARY OUTPUT WORKING_DIRECTORY)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "OrvixTestList.cmake needs -D ${required}=...")
  endif()
endforeach()
# The variables every test runs with, so that the listing process starts as the tests do.
set(ENV{ORVIX_SOURCE_DIR} "${SOURCE_DIR}")
set(ENV{ORVIX_BINARY_DIR} "${BINARY_DIR}")
execute_process(COMMAND ${LAUNCHER} "${BINARY}" --gtest_list_tests
  WORKING_DIRECTORY "${WORKING_DIRECTORY}"
  TIMEOUT 60
  RESULT_VARIABLE result
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${BINARY} could not list its tests (${result}):\n${listing}\n${errors}")
endif()
set(written "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" written)
endif()
if(NOT written STREQUAL listing)
  file(WRITE "${OUTPUT}" "${listing}")
endif()
