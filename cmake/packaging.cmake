# Packages made by CPack from what `cmake --install` puts in place: a .deb
# for Debian and its kin, and a .tar.gz for everyone else; for Windows a
# .zip of one folder.
#   cpack --preset default      (after building the default preset)
#   cpack --preset windows      (after building the windows preset)

set(PWB_PACKAGE_MAINTAINER
    "pwbtools maintainers <maintainers@users.noreply.c-seed-731426d5.example>"
    CACHE STRING "Name and address that the packages give as maintainer")

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "pwbtools")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "in-place editors for Programmer's WorkBench project directories")
set(CPACK_PACKAGE_DESCRIPTION
    "objrub blanks the #$(OBJS) marker lines of the project makefiles (.MAK)\n\
of a directory in place and reports where each stood. modset switches the\n\
makefiles and the project status files (.STS) of a directory between a\n\
debug and a release build. Both keep every byte of a file but those of the\n\
line they change, and report as the MS-DOS originals did.")
set(CPACK_PACKAGE_CONTACT ${PWB_PACKAGE_MAINTAINER})
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR DEB TGZ)
endif()
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git" "/build/" "/out/")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${PWB_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
if(NOT CMAKE_CROSSCOMPILING)
  # The C and C++ run-time libraries the programs link against, with the
  # versions they need, as dpkg-shlibdeps reads them from the binaries.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
elseif(NOT WIN32)
  # A cross build's .deb is for the processor its programs were built for,
  # not the one that built them, and depends on the run-time libraries as
  # that system's packages name them (cross_deb_depends.cmake).
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -dumpmachine
    OUTPUT_VARIABLE target OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND dpkg-architecture -t ${target} -qDEB_HOST_ARCH
    OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
    message(WARNING "No Debian architecture for ${target} (dpkg-architecture "
      "of dpkg-dev names it): this build can make no .deb")
  endif()
  foreach(root IN LISTS CMAKE_FIND_ROOT_PATH)
    list(APPEND CPACK_PWB_CROSS_LIBRARY_DIRS ${root}/lib)
  endforeach()
  set(CPACK_PWB_BINARY_DIR ${PROJECT_BINARY_DIR})
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/cross_deb_programs.cmake
    CONTENT "set(programs \"$<TARGET_FILE:objrub>;$<TARGET_FILE:modset>\")\n")
  set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/cross_deb_depends.cmake)
endif()
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

# The .deb names itself the Debian way; the archive says what it runs on.
set(CPACK_PACKAGE_FILE_NAME ${PWB_PACKAGE_FILE_NAME})

include(CPack)
