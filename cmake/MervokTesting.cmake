find_package(GTest REQUIRED)
include(GoogleTest)

# Where the fixture "peers" (tests/integration/peers) runs the real test peers; every
# integration test finds them through MERVOK_TEST_PEERS=<this folder>/peers.json.
set(MERVOK_TEST_PEERS_RUN_DIR ${CMAKE_BINARY_DIR}/peers-run)

# Every test has a time limit, so a hang fails in minutes rather than at CI's limit. Slow
# builds (ThreadSanitizer) multiply them by MERVOK_TEST_TIMEOUT_FACTOR.
set(MERVOK_TEST_TIMEOUT_FACTOR 1 CACHE STRING "Multiplies every test's time limit")
math(EXPR MERVOK_UNIT_TIMEOUT "60 * ${MERVOK_TEST_TIMEOUT_FACTOR}")
math(EXPR MERVOK_INTEGRATION_TIMEOUT "180 * ${MERVOK_TEST_TIMEOUT_FACTOR}")
math(EXPR MERVOK_E2E_TIMEOUT "300 * ${MERVOK_TEST_TIMEOUT_FACTOR}")

# mervok_unit_test(<name> SOURCES <files...> LIBS <targets...>)
# One GoogleTest executable; every test in it is registered with ctest under the label "unit".
function(mervok_unit_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} mervok_options GTest::gmock GTest::gtest_main)
  # tests/support/run/run_task.hpp, the one coroutine runner of the tests.
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES LABELS unit TIMEOUT ${MERVOK_UNIT_TIMEOUT})
endfunction()

# mervok_integration_test(<name> SOURCES <files...> LIBS <targets...> [FIXTURES <fixtures...>])
# Like a unit test, labelled "integration"; FIXTURES names the ctest fixtures (real peers) it needs.
function(mervok_integration_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;FIXTURES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} mervok_options GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  set(_props LABELS integration TIMEOUT ${MERVOK_INTEGRATION_TIMEOUT} ENVIRONMENT "MERVOK_TEST_PEERS=${MERVOK_TEST_PEERS_RUN_DIR}/peers.json")
  if(ARG_FIXTURES)
    list(APPEND _props FIXTURES_REQUIRED "${ARG_FIXTURES}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES ${_props})
endfunction()

# Subfolders of tests/unit and tests/integration each own a CMakeLists.txt.
function(mervok_add_test_subdirs parent)
  file(GLOB _children LIST_DIRECTORIES true RELATIVE ${parent} ${parent}/*)
  list(SORT _children)
  foreach(child IN LISTS _children)
    if(IS_DIRECTORY ${parent}/${child} AND EXISTS ${parent}/${child}/CMakeLists.txt)
      add_subdirectory(${parent}/${child})
    endif()
  endforeach()
endfunction()
