# CMake's GoogleTest module for the cross build, with a longer default time for listing a test
# program's tests: every listing starts the program under Wine, which on a loaded machine can
# take longer than the module's 5 s. A DISCOVERY_TIMEOUT given by the caller still counts.
include(${CMAKE_ROOT}/Modules/GoogleTest.cmake)

function(gtest_discover_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 brisolt "" "DISCOVERY_TIMEOUT" "")
  if(brisolt_DISCOVERY_TIMEOUT)
    _gtest_discover_tests(${target} ${ARGN})
  else()
    _gtest_discover_tests(${target} ${ARGN} DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
