# lld links the large debug and sanitizer binaries (tests, programs, fuzzers) several times faster
# than the default linker; without it the default one is used.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld KXP_HAVE_LLD)
if(KXP_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# Sources are picked up per folder, so adding a class never means editing a list.
function(kxp_collect_sources out)
  set(files)
  foreach(dir ${ARGN})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
      ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp
      ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.h)
    list(APPEND files ${found})
  endforeach()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# One factor for every real-time bound of the tests, ctest's hang time-outs included: the tests read
# it from the environment the emulator gives them. The ThreadSanitizer tree runs several times slower.
if(KXP_SANITIZE_THREAD)
  set(KXP_TEST_TIME_SCALE 4 CACHE STRING "Factor for the tests' real-time bounds (a whole number)")
else()
  set(KXP_TEST_TIME_SCALE 1 CACHE STRING "Factor for the tests' real-time bounds (a whole number)")
endif()
if(NOT KXP_TEST_TIME_SCALE MATCHES "^[1-9][0-9]*$")
  message(FATAL_ERROR "KXP_TEST_TIME_SCALE takes a whole number from 1 up, not '${KXP_TEST_TIME_SCALE}'")
endif()

# One test binary per source folder; every test runs in its own process on its own session bus.
function(kxp_add_test_binary name)
  cmake_parse_arguments(T "UI" "" "DIRS;LIBS" ${ARGN})
  set(srcs)
  foreach(dir ${T_DIRS})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND srcs ${found})
  endforeach()
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  # Every build compiles test files several to a unit (cmake/UnityBuild.cmake).
  kxp_unity_build(${name})
  if(T_UI)
    target_link_libraries(${name} PRIVATE KXPTestMainUI)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
  else()
    target_link_libraries(${name} PRIVATE KXPTestMain)
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS})
  # Tests read the assembled bundle (resources, helpers), so building a test binary refreshes it.
  add_dependencies(${name} bundles)
  set_target_properties(${name} PROPERTIES
    # The emulator carries the environment too: gtest_discover_tests splits an ENVIRONMENT list.
    CROSSCOMPILING_EMULATOR "dbus-run-session;--;env;KXP_TEST_ROOT_FIXTURE=${CMAKE_BINARY_DIR}/test-fixtures/root-owned;KXP_SOURCE_DIR=${CMAKE_SOURCE_DIR};KXP_BUNDLE_DIR=${KXP_BUNDLE_DIR};KXP_TEST_TIME_SCALE=${KXP_TEST_TIME_SCALE}"
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  # Tests whose suite name ends in "AsRoot" need root (mounts, root-owned helpers): they carry the
  # label "root", which scripts/test.sh runs in a pass of its own, as root. The time-outs only stop
  # a hang, above every test's own bounds on a loaded machine: a real program removing 40,000
  # files took 73 s beside 16 busy processes, a removal on a stalled share up to 80 s.
  math(EXPR timeout "180 * ${KXP_TEST_TIME_SCALE}")
  math(EXPR root_timeout "300 * ${KXP_TEST_TIME_SCALE}")
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    TEST_FILTER "-*AsRoot.*"
    PROPERTIES TIMEOUT ${timeout})
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    TEST_FILTER "*AsRoot.*"
    PROPERTIES TIMEOUT ${root_timeout} LABELS root)
endfunction()
