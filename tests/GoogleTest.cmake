# GoogleTest for the suite. Natively the system's package; for a cross build (mingw) there is
# no package for the target, so GoogleTest is built from Debian's sources with the tests.
if(NOT CMAKE_CROSSCOMPILING)
  find_package(GTest REQUIRED)
  return()
endif()

# Every test program runs under Wine, whose start takes longer than a native one's, above all on
# a loaded machine: include(GoogleTest) finds a wrapper that gives listing a test program's
# tests more time than CMake's 5 s default.
list(PREPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR}/wine/cmake)

set(BRISOLT_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for cross builds")
if(NOT EXISTS ${BRISOLT_GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "No GoogleTest sources in ${BRISOLT_GOOGLETEST_SOURCE}: install googletest")
endif()
# GoogleTest uses Win32 threads on Windows; pthreads would only pull in another runtime DLL.
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(${BRISOLT_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
# The names find_package(GTest) gives, so the test directories link the same way everywhere.
foreach(lib gtest gtest_main gmock gmock_main)
  if(NOT TARGET GTest::${lib})
    add_library(GTest::${lib} ALIAS ${lib})
  endif()
endforeach()
if(NOT TARGET GTest::GTest)
  add_library(GTest::GTest ALIAS gtest)
endif()
if(NOT TARGET GTest::Main)
  add_library(GTest::Main ALIAS gtest_main)
endif()
