# Shared build rules for the Orvix library folders.
#
# orvix_library(<name> [DEPS <targets>...] [ISOLATED <files>...])
#   Builds every .cpp/.h under the calling folder (tests/ and subfolders with a
#   CMakeLists.txt of their own excluded) into the static library <name>. The
#   folder's root is the include root, so headers are included as "AIProvider.h"
#   or "store/Store.h".
# orvix_tests(<name> [DEPS <targets>...] [LAUNCHER <command>...] [ISOLATED <files>...] [EXCLUDE <files>...])
#   Builds the folder's tests/*.cpp into one GoogleTest binary <name>Tests and
#   registers its tests with CTest (cmake/OrvixTestEntries.cmake). LAUNCHER runs the binary through a wrapper,
#   both when CTest lists the tests and when it runs each of them (for example
#   scripts/with-session-bus, which gives every test a private D-Bus). EXCLUDE
#   leaves sources (relative to the folder) to a second binary of the folder's.
# orvix_test_binary(<binary> <name> SOURCES <files>... [DEPS <targets>...])
#   A second GoogleTest binary of the folder's tests, built and registered as
#   orvix_tests() builds <name>Tests, from the sources given (relative to the folder).
# ISOLATED names sources (relative to the folder) that stay out of unity
#   batches. Every source that includes a C desktop library's headers (Xlib,
#   GLib/AT-SPI, libpulse, libsecret) must be listed: their macros and names (None, Bool,
#   Status, signals) would break the other files of its batch. Configuring
#   fails for one that is not.

set(ORVIX_PCH_HEADERS
  <QString> <QStringList> <QList> <QHash> <QByteArray> <QDateTime> <QUuid> <QUrl>
  <QJsonObject> <QJsonArray> <QJsonValue> <QJsonDocument> <QObject>
  <optional> <memory> <functional> <vector> <array>)

set(ORVIX_ISOLATED_INCLUDES "^[ \t]*#[ \t]*include[ \t]*<(X11/|atspi/|glib|gio/|pulse/|libsecret/)")

function(orvix_isolate sources isolated)
  foreach(file ${isolated})
    get_filename_component(file ${file} ABSOLUTE)
    if(NOT file IN_LIST sources)
      message(FATAL_ERROR "ISOLATED names ${file}, which is not a source here")
    endif()
    set_source_files_properties(${file} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endforeach()
  foreach(file ${sources})
    file(STRINGS ${file} clashing REGEX "${ORVIX_ISOLATED_INCLUDES}")
    get_source_file_property(skipped ${file} SKIP_UNITY_BUILD_INCLUSION)
    if(clashing AND NOT skipped)
      message(FATAL_ERROR "${file} includes a desktop library's headers; list it under ISOLATED")
    endif()
  endforeach()
endfunction()

# ORVIX_FUZZ=ON (with clang: scripts/fuzz builds it in build-fuzz, scripts/test in build-sanitize) builds
# everything with AddressSanitizer and UndefinedBehaviorSanitizer and adds the fuzz targets of fuzz/; the test
# binaries built there run under both sanitizers. libFuzzer's coverage goes only into the libraries the fuzz
# targets link (ORVIX_FUZZED_LIBRARIES) and the targets themselves: it guides the fuzzer nowhere else, and it
# costs about a quarter of every compile (the tests, the application and the interface are most of the build).
# The coverage hooks need libFuzzer only in the fuzz targets: the sanitizers' runtime answers them in the tests.
# A report of undefined
# behaviour stops the fuzzer like a crash, so that it is found rather than printed and passed by. The check of
# calls through function pointers stays out: clang 14 cannot emit it for inline functions of position-independent
# code ("Cannot represent a difference across sections").
option(ORVIX_FUZZ "Build the libFuzzer targets (clang only)" OFF)
if(ORVIX_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "ORVIX_FUZZ needs clang: -DCMAKE_CXX_COMPILER=clang++")
  endif()
  # C++ only: the few C sources (the Wayland protocols' generated glue) may be compiled by another compiler.
  add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:-fsanitize=address,undefined;-fno-sanitize=function>"
    "$<$<COMPILE_LANGUAGE:CXX>:-fno-sanitize-recover=undefined;-fno-omit-frame-pointer>")
  add_link_options(-fsanitize=address,undefined)
  # The instrumentation leaves millions of pointers in each test binary (the checks' source locations and type
  # descriptions). In a position-independent executable the loader relocates every one of them at each start,
  # and CTest starts a process per test; linked at a fixed address, the executables start without that work.
  # The code stays position-independent, as Qt requires of code that uses it.
  add_link_options($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>)
  # ORVIX_FUZZ_UNOPTIMISED=ON (scripts/test's sanitizer build, scripts/fuzz --quick) compiles without
  # optimisation (the -O0 comes after the build type's -O1): the same sanitizers and coverage for a much cheaper
  # build, with tests and inputs run more slowly, which the tests and a pass of a few thousand inputs per target
  # do not feel.
  option(ORVIX_FUZZ_UNOPTIMISED "Build the fuzz targets without optimisation" OFF)
  if(ORVIX_FUZZ_UNOPTIMISED)
    add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-O0>)
  endif()
endif()

set(ORVIX_FUZZED_LIBRARIES orvix_utilities orvix_models orvix_platform orvix_apiclient orvix_services
  orvix_aiservices)
function(orvix_fuzz_coverage target)
  if(ORVIX_FUZZ)
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
endfunction()

# orvix_path_definitions(<source> <NAME="value">...)
#   Definitions that name a place in this checkout or its build, for the one source that reads them. Set on the
#   whole target they would make every compile of it differ between two clones, and none of a clone at another
#   place would hit the compiler cache; a source with definitions of its own also stays out of unity batches.
function(orvix_path_definitions source)
  set_property(SOURCE ${source} APPEND PROPERTY COMPILE_DEFINITIONS ${ARGN})
endfunction()

# Warnings fail the project's own builds (scripts/test, the developers' build/), which pass
# -DORVIX_WARNINGS_AS_ERRORS=ON. A user's or a packager's build only prints them: a newer compiler's new warning
# must not stop someone from building a release.
option(ORVIX_WARNINGS_AS_ERRORS "Fail the build on a compiler warning (the project's own checks)" OFF)
function(orvix_warnings target)
  if(ORVIX_WARNINGS_AS_ERRORS AND NOT ORVIX_FUZZ)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  else()
    # The GCC build holds the line; clang's own set in the fuzz build differs and is only informative there.
    target_compile_options(${target} PRIVATE -Wall -Wextra)
  endif()
endfunction()

function(orvix_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;ISOLATED" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  list(FILTER sources EXCLUDE REGEX "/tests/")
  list(FILTER sources EXCLUDE REGEX "/main.cpp$")
  # A subfolder with a CMakeLists.txt of its own is another target.
  file(GLOB_RECURSE nested CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  foreach(list_file ${nested})
    get_filename_component(subfolder ${list_file} DIRECTORY)
    foreach(file ${sources})
      string(FIND "${file}" "${subfolder}/" at)
      if(at EQUAL 0)
        list(REMOVE_ITEM sources ${file})
      endif()
    endforeach()
  endforeach()
  set(cpp ${sources})
  list(FILTER cpp INCLUDE REGEX "\\.cpp$")
  if(NOT cpp)
    # A layer with nothing in it yet still takes part in the dependency chain.
    # Its headers are still its include root.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${sources})
  orvix_isolate("${cpp}" "${ARG_ISOLATED}")
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  target_precompile_headers(${name} PRIVATE ${ORVIX_PCH_HEADERS})
  orvix_warnings(${name})
  if(name IN_LIST ORVIX_FUZZED_LIBRARIES)
    orvix_fuzz_coverage(${name})
  endif()
endfunction()

# Tests that keep more than one core busy for minutes (the on-device recogniser over several sources at once): at most
# two of them run at a time, each holding one of two locks, so that on a small machine they do not all run together
# beside the rest of the suite, and the window and accessibility tests around them are not starved. A lock, not a
# count of two processors: CTest starts a test of two processors only when two of its jobs are free at once, which
# beside a stream of short tests happens only once they are done, and the busy tests then ran last, two at a time,
# with little else to fill the cores' waits (the last quarter of a two-core run). Locked, each starts as early as its
# cost says. Called after orvix_tests(), whose discovered tests the file below then finds.
set_property(GLOBAL PROPERTY ORVIX_BUSY_TEST_COUNT 0)
# The tests given properties of their own here keep an entry of their own (cmake/OrvixTestEntries.cmake): the file
# names them, one a line, and is written anew at each configuration.
set(ORVIX_OWN_ENTRY_TESTS_FILE ${CMAKE_BINARY_DIR}/orvix-own-entry-tests.txt)
file(WRITE ${ORVIX_OWN_ENTRY_TESTS_FILE} "")
function(orvix_busy_lock test out)
  file(APPEND ${ORVIX_OWN_ENTRY_TESTS_FILE} "${test}\n")
  get_property(count GLOBAL PROPERTY ORVIX_BUSY_TEST_COUNT)
  math(EXPR lock "${count} % 2")
  math(EXPR count "${count} + 1")
  set_property(GLOBAL PROPERTY ORVIX_BUSY_TEST_COUNT ${count})
  set(${out} "set_tests_properties(\"${test}\" PROPERTIES RESOURCE_LOCK orvix_busy_${lock})\n" PARENT_SCOPE)
endfunction()
function(orvix_busy_tests)
  set(file ${CMAKE_CURRENT_BINARY_DIR}/busy_tests.cmake)
  set(lines "")
  foreach(test IN LISTS ARGN)
    orvix_busy_lock("${test}" line)
    string(APPEND lines "${line}")
  endforeach()
  file(WRITE ${file} "${lines}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()

function(orvix_tests name)
  cmake_parse_arguments(ARG "" "" "DEPS;LAUNCHER;ISOLATED;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.h)
  foreach(file ${ARG_EXCLUDE})
    get_filename_component(file ${file} ABSOLUTE)
    if(NOT file IN_LIST sources)
      message(FATAL_ERROR "EXCLUDE names ${file}, which is not a test source here")
    endif()
    list(REMOVE_ITEM sources ${file})
  endforeach()
  if(NOT sources)
    return()
  endif()
  orvix_test_executable(${name}Tests ${name} "${sources}" "${ARG_DEPS}" "${ARG_LAUNCHER}" "${ARG_ISOLATED}")
endfunction()

function(orvix_test_binary binary name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  set(sources "")
  foreach(file ${ARG_SOURCES})
    get_filename_component(file ${file} ABSOLUTE)
    list(APPEND sources ${file})
  endforeach()
  # A precompiled header of its own: one reused from <name>Tests would hold its compiles until that binary is linked.
  orvix_test_executable(${binary} ${name} "${sources}" "${ARG_DEPS}" "" "")
endfunction()

# A test binary's batches take sixty-four sources rather than the libraries' thirty-two. Tests are mostly the
# headers they include (gtest's, Qt's, the records' coding), read once per batch: the application's tests in four
# batches instead of seven took a fifth less processor time (clang, the sanitizers, -O0), at up to 3.9 GB for one
# compile instead of 2.4. The libraries keep thirty-two, which at sixty-four saved too little for that memory.
set(ORVIX_TEST_UNITY_BATCH_SIZE 64 CACHE STRING "Sources per unity batch of a test binary")

function(orvix_test_executable binary name sources deps launcher isolated)
  add_executable(${binary} ${sources})
  set_target_properties(${binary} PROPERTIES UNITY_BUILD_BATCH_SIZE ${ORVIX_TEST_UNITY_BATCH_SIZE})
  set(cpp ${sources})
  list(FILTER cpp INCLUDE REGEX "\\.cpp$")
  orvix_isolate("${cpp}" "${isolated}")
  target_include_directories(${binary} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  target_link_libraries(${binary} PRIVATE ${name} orvix_testsupport ${deps})
  # The printers by a name the include path finds, not by their absolute path: the precompiled header's text then
  # reads the same in every checkout, so that the compiler cache shares it between clones at other places.
  target_precompile_headers(${binary} PRIVATE ${ORVIX_PCH_HEADERS} <gtest/gtest.h> <QtValuePrinters.h>)
  orvix_warnings(${binary})
  # The binary lists its tests once it is linked, and CTest registers them from that list, a suite's short tests
  # sharing an entry (cmake/OrvixTestEntries.cmake). The launcher runs the listing and every entry; the binary's
  # name is every entry's label: `ctest -L` picks the tests of some binaries.
  set(listing ${CMAKE_CURRENT_BINARY_DIR}/${binary}_tests.txt)
  add_custom_command(TARGET ${binary} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D BINARY=$<TARGET_FILE:${binary}> -D OUTPUT=${listing}
            -D WORKING_DIRECTORY=${CMAKE_CURRENT_SOURCE_DIR}/tests -D LAUNCHER=${launcher}
            -D SOURCE_DIR=${PROJECT_SOURCE_DIR} -D BINARY_DIR=${PROJECT_BINARY_DIR}
            -P ${PROJECT_SOURCE_DIR}/cmake/OrvixTestList.cmake
    BYPRODUCTS ${listing}
    VERBATIM)
  set(entries ${CMAKE_CURRENT_BINARY_DIR}/${binary}_entries.cmake)
  file(GENERATE OUTPUT ${entries} CONTENT
"set(ORVIX_ENTRIES_BINARY [==[$<TARGET_FILE:${binary}>]==])
set(ORVIX_ENTRIES_LIST [==[${listing}]==])
set(ORVIX_ENTRIES_LAUNCHER [==[${launcher}]==])
set(ORVIX_ENTRIES_WORKING_DIRECTORY [==[${CMAKE_CURRENT_SOURCE_DIR}/tests]==])
set(ORVIX_ENTRIES_LABEL [==[${binary}]==])
set(ORVIX_ENTRIES_ENVIRONMENT [==[ORVIX_SOURCE_DIR=${PROJECT_SOURCE_DIR};ORVIX_BINARY_DIR=${PROJECT_BINARY_DIR}]==])
set(ORVIX_ENTRIES_COST_SEED [==[${PROJECT_SOURCE_DIR}/scripts/ctest-cost-seed.txt]==])
set(ORVIX_ENTRIES_OWN_ENTRIES [==[${ORVIX_OWN_ENTRY_TESTS_FILE}]==])
include([==[${PROJECT_SOURCE_DIR}/cmake/OrvixTestEntries.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${entries})
endfunction()

# Qt's moc writes each class's meta-object code into a file that includes the class's header, and AUTOMOC compiles
# all of a target's into one more translation unit of its own (<target>_autogen/mocs_compilation.cpp), which reads
# again the headers the target's unity batches have read: about a twelfth of a build went on it. Here that file is
# compiled in the target's first batch instead, where its headers are mostly read already. The Qt helper targets
# that the QML modules and resources add (their resources, compiled QML and initialisers) hold no class of ours to
# moc: AUTOMOC is off for them, which drops their moc step and an empty compile each.
#   orvix_moc_in_batches(<folder>...)  every target of the folders and their subfolders
function(orvix_moc_in_batches)
  if(NOT CMAKE_UNITY_BUILD)
    return()
  endif()
  foreach(folder ${ARGN})
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(binary DIRECTORY ${folder} PROPERTY BINARY_DIR)
    foreach(target ${targets})
      get_target_property(type ${target} TYPE)
      get_target_property(automoc ${target} AUTOMOC)
      if(NOT automoc OR NOT type MATCHES "^(STATIC_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
        continue()
      endif()
      if(target MATCHES "_(resources_[0-9]+|qmlcache|qmltyperegistration|init|tooling)$")
        set_target_properties(${target} PROPERTIES AUTOMOC OFF)
        continue()
      endif()
      get_target_property(unity ${target} UNITY_BUILD)
      if(NOT unity)
        continue()
      endif()
      get_target_property(autogen ${target} AUTOGEN_BUILD_DIR)
      if(NOT autogen)
        set(autogen ${binary}/${target}_autogen)
      endif()
      set(wrapper ${binary}/${target}_mocs_in_batch.cpp)
      file(RELATIVE_PATH mocs ${binary} ${autogen}/mocs_compilation.cpp)
      file(CONFIGURE OUTPUT ${wrapper} CONTENT "#include \"${mocs}\"\n")
      set_source_files_properties(${autogen}/mocs_compilation.cpp DIRECTORY ${folder} PROPERTIES HEADER_FILE_ONLY ON)
      get_target_property(sources ${target} SOURCES)
      set_property(TARGET ${target} PROPERTY SOURCES ${wrapper} ${sources})
    endforeach()
    get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    if(subfolders)
      orvix_moc_in_batches(${subfolders})
    endif()
  endforeach()
endfunction()
