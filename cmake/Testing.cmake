include(CTest)
if(BUILD_TESTING)
  if(CMAKE_CROSSCOMPILING)
    # Debian's googletest package ships the sources; build them for the target.
    set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    if(NOT TARGET GTest::gtest_main)  # newer googletest sources define the aliases themselves
      add_library(GTest::gtest_main ALIAS gtest_main)
      add_library(GTest::gtest ALIAS gtest)
      add_library(GTest::gmock ALIAS gmock)
    endif()
  else()
    find_package(GTest REQUIRED)
  endif()
  include(GoogleTest)
endif()

# Every test carries labels, so that `ctest -L <label>` runs one kind (README, "How to test"):
#   unit     a part of the program in its own test process
#   e2e      the built program run as a user runs it
#   display  needs an X server (Xvfb)
#   wine     a Windows program, run under Wine
#   fault    the program under the fault-injection shim
#   package  what an install or a package puts on a machine
#   mount    real mounts of file systems (root, loop devices, FUSE)
# Every test of the Windows build runs under Wine, so it is labelled `wine` here once.
function(extchanger_test_labels out_var)
  set(labels ${ARGN})
  if(WIN32)
    list(APPEND labels wine)
  endif()
  list(REMOVE_DUPLICATES labels)
  set(${out_var} "${labels}" PARENT_SCOPE)
endfunction()

# Labels the cases gtest_discover_tests lists for `target`. The cases are only known when CTest
# runs the listing, so the labels are set by a script CTest reads after it.
function(extchanger_label_discovered_tests target)
  extchanger_test_labels(labels ${ARGN})
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake)
  file(WRITE ${script} "if(${target}_TESTS)\n"
                       "  set_tests_properties(\${${target}_TESTS} PROPERTIES LABELS \"${labels}\")\n"
                       "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()

# Adds a GoogleTest executable with the LABELS of its kind. CTest lists its cases one by one,
# but for the Windows build's unit tests: under Wine each process costs a start of Wine's own,
# which is most of a unit case's time, so such an executable is one CTest test that runs all of
# its cases in one process. Its output (which --output-on-failure shows) names each case, and
# each failed one again at the end. The end-to-end cases start the program anyway; they keep a
# test, and a timeout, each.
function(extchanger_add_test name)
  if(NOT BUILD_TESTING)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES;LABELS" ${ARGN})
  if(NOT ARG_LABELS)
    message(FATAL_ERROR "extchanger_add_test(${name}): give its LABELS")
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} GTest::gmock GTest::gtest_main project_settings)
  if(WIN32 AND "unit" IN_LIST ARG_LABELS)
    add_test(NAME ${name} COMMAND ${name})
    extchanger_test_labels(labels ${ARG_LABELS})
    set_tests_properties(${name} PROPERTIES LABELS "${labels}" TIMEOUT 600)
  else()
    # Listing the cases may be the first start of an emulator (Wine makes its prefix then).
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                         PROPERTIES TIMEOUT 600)
    extchanger_label_discovered_tests(${name} ${ARG_LABELS})
  endif()
endfunction()

# Adds a test that is a command rather than a GoogleTest executable: a script, or a program under
# an X server. TOOLS are the programs it runs besides the build's own dependencies, named in
# COMMAND as they are on the PATH. They are looked for when the test runs: a machine without one
# of them configures and builds as well, and CTest shows the test skipped with the missing names.
# A COMMAND that skips for reasons of its own exits 77 too.
function(extchanger_add_command_test name)
  cmake_parse_arguments(ARG "" "" "LABELS;TOOLS;COMMAND" ${ARGN})
  if(NOT ARG_LABELS)
    message(FATAL_ERROR "extchanger_add_command_test(${name}): give its LABELS")
  endif()
  if(ARG_TOOLS)
    add_test(NAME ${name} COMMAND sh ${PROJECT_SOURCE_DIR}/cmake/needs-tools.sh ${ARG_TOOLS} --
                                  ${ARG_COMMAND})
  else()
    add_test(NAME ${name} COMMAND ${ARG_COMMAND})
  endif()
  extchanger_test_labels(labels ${ARG_LABELS})
  set_tests_properties(${name} PROPERTIES LABELS "${labels}" SKIP_RETURN_CODE 77)
endfunction()
