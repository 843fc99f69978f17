# GoogleTest for the test suite, as the targets GTest::gtest and
# GTest::gtest_main, whatever the machine the tests are built for.
#
#   include(cmake/googletest.cmake)
#   pwb_find_googletest()
#
# A native build uses the installed GoogleTest (Debian's libgtest-dev). A
# cross build cannot link that one, built for the build machine; it builds
# GoogleTest from its sources with the cross compiler instead, from
# PWB_GOOGLETEST_SOURCE_DIR (Debian's googletest package puts them in
# /usr/src/googletest). PWB_GOOGLETEST_FROM_SOURCE asks for the same in a
# native build.

set(PWB_GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH
    "GoogleTest's sources, built when the tests are cross-compiled")
option(PWB_GOOGLETEST_FROM_SOURCE
       "Build GoogleTest from PWB_GOOGLETEST_SOURCE_DIR instead of finding it"
       ${CMAKE_CROSSCOMPILING})

function(pwb_find_googletest)
  if(NOT PWB_GOOGLETEST_FROM_SOURCE)
    find_package(GTest REQUIRED)
    return()
  endif()
  if(NOT EXISTS ${PWB_GOOGLETEST_SOURCE_DIR}/googletest/CMakeLists.txt)
    message(FATAL_ERROR
      "No GoogleTest sources in ${PWB_GOOGLETEST_SOURCE_DIR} (Debian's "
      "googletest package puts them in /usr/src/googletest); set "
      "PWB_GOOGLETEST_SOURCE_DIR to where they are.")
  endif()
  # GoogleTest's own options are taken from these variables, not from the
  # cache, and only the test framework is built: no mock library, nothing
  # installed with the project.
  set(CMAKE_POLICY_DEFAULT_CMP0077 NEW)
  set(BUILD_GMOCK OFF)
  set(INSTALL_GTEST OFF)
  set(gtest_build_tests OFF)
  set(gtest_build_samples OFF)
  # Built only as far as the tests link it.
  add_subdirectory(${PWB_GOOGLETEST_SOURCE_DIR}
                   ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endfunction()
