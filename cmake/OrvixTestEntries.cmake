# Read by CTest (through the include file orvix_test_executable() generates): registers a test binary's tests from
# the list cmake/OrvixTestList.cmake wrote when it was linked.
#
# Most tests take a fraction of a second, and starting the process is often most of it: a test binary of the
# sanitizer build takes 0.05 to 0.15 s of processor time to start, some 250 s of two cores' time over three
# thousand one-test entries. So the tests of one suite share an entry, a process running them one after another,
# up to ORVIX_TEST_GROUP_SIZE of them, named "<Suite>.*" ("<Suite>.*2" and on when a suite needs more), whose
# filter names each of its tests exactly (the test mains read the filter: testsupport/WebViewSuites.h). A test
# keeps an entry of its own, named after it, when the cost seed names it (scripts/ctest-cost-seed.txt: it runs for
# seconds, and CTest starts it by its cost) or when the build gives it properties of its own (the busy tests'
# locks, ORVIX_OWN_ENTRY_TESTS below); and so does a disabled test, registered as disabled. A test that skips
# itself says so in its entry's output, where scripts/check-skips reads it; only an entry of one test is reported
# as skipped by CTest, since an entry of several would hide a failure among skips.
#
# Expects ORVIX_ENTRIES_BINARY, _LIST (the listing), _LAUNCHER (a list, may be empty), _WORKING_DIRECTORY, _LABEL,
# _ENVIRONMENT (a list), _COST_SEED and _OWN_ENTRIES (files of names, the first word of each line).
set(ORVIX_TEST_GROUP_SIZE 32)

function(orvix_test_entries)
  if(NOT EXISTS "${ORVIX_ENTRIES_LIST}")
    # As a binary that was never built: CTest reports it as not run rather than leaving its tests out unseen.
    add_test("${ORVIX_ENTRIES_LABEL}_NOT_BUILT" "${ORVIX_ENTRIES_LABEL}_NOT_BUILT")
    return()
  endif()
  set(own "")
  foreach(file IN ITEMS "${ORVIX_ENTRIES_COST_SEED}" "${ORVIX_ENTRIES_OWN_ENTRIES}")
    if(EXISTS "${file}")
      file(STRINGS "${file}" lines)
      foreach(line IN LISTS lines)
        if(line MATCHES "^([^ \t#]+)")
          list(APPEND own "${CMAKE_MATCH_1}")
        endif()
      endforeach()
    endif()
  endforeach()

  # GoogleTest's notes of a parameter ("  # GetParam() = ...") go first: their text could hold a list's separator.
  file(READ "${ORVIX_ENTRIES_LIST}" content)
  string(REGEX REPLACE "  # [^\n]*" "" content "${content}")
  string(REGEX REPLACE "[][;\\]" "" content "${content}")
  string(REGEX MATCHALL "[^\n]+" listing "${content}")
  set(suite "")
  set(suites "")
  foreach(line IN LISTS listing)
    if(line MATCHES "^([A-Za-z_][A-Za-z0-9_/]*)\\.( .*)?$")
      set(suite "${CMAKE_MATCH_1}")
      list(APPEND suites "${suite}")
      set(tests_${suite} "")
    elseif(line MATCHES "^  ([A-Za-z_][A-Za-z0-9_/]*)( .*)?$" AND NOT suite STREQUAL "")
      list(APPEND tests_${suite} "${CMAKE_MATCH_1}")
    endif()
  endforeach()

  foreach(suite IN LISTS suites)
    # CTest names a disabled test without GoogleTest's prefix, and runs it only when asked.
    string(REGEX REPLACE "(^|/)DISABLED_" "\\1" shownSuite "${suite}")
    set(group "")
    set(groups 0)
    foreach(test IN LISTS tests_${suite})
      string(REGEX REPLACE "^DISABLED_" "" shownTest "${test}")
      set(name "${shownSuite}.${shownTest}")
      list(FIND own "${name}" ownAt)
      if(NOT name STREQUAL "${suite}.${test}")
        orvix_test_entry("${name}" "${suite}.${test}" --gtest_also_run_disabled_tests DISABLED TRUE)
      elseif(ownAt GREATER -1)
        orvix_test_entry("${name}" "${name}" --gtest_also_run_disabled_tests)
      else()
        list(APPEND group "${name}")
        list(LENGTH group size)
        if(size EQUAL ORVIX_TEST_GROUP_SIZE)
          orvix_test_group("${suite}" ${groups} "${group}")
          math(EXPR groups "${groups} + 1")
          set(group "")
        endif()
      endif()
    endforeach()
    if(group)
      orvix_test_group("${suite}" ${groups} "${group}")
    endif()
  endforeach()
endfunction()

# One entry running the tests `filter` names, with the binary's launcher, folder, label and environment. A further
# argument for the binary, and DISABLED TRUE, may follow. An entry of one test is reported as skipped when it
# skipped itself.
function(orvix_test_entry name filter)
  # ARGC, not ARGV2: a function sees its caller's ARGV2 when it is given fewer arguments.
  set(extra "")
  set(properties "")
  if(ARGC GREATER 2)
    set(extra "${ARGV2}")
    set(properties SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
  endif()
  if(ARGC GREATER 4)
    list(APPEND properties "${ARGV3}" "${ARGV4}")
  endif()
  add_test("${name}" ${ORVIX_ENTRIES_LAUNCHER} "${ORVIX_ENTRIES_BINARY}" "--gtest_filter=${filter}" ${extra})
  set_tests_properties("${name}" PROPERTIES WORKING_DIRECTORY "${ORVIX_ENTRIES_WORKING_DIRECTORY}"
    LABELS "${ORVIX_ENTRIES_LABEL}" ENVIRONMENT "${ORVIX_ENTRIES_ENVIRONMENT}" ${properties})
endfunction()

# One entry for tests of one suite: "<Suite>.*", then "<Suite>.*2", "<Suite>.*3".
function(orvix_test_group suite index tests)
  set(name "${suite}.*")
  if(index GREATER 0)
    math(EXPR number "${index} + 1")
    set(name "${suite}.*${number}")
  endif()
  string(REPLACE ";" ":" filter "${tests}")
  orvix_test_entry("${name}" "${filter}")
endfunction()

orvix_test_entries()
