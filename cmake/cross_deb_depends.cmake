# Read by cpack before each package of a cross build (the
# CPACK_PROJECT_CONFIG_FILE): gives the .deb the run-time libraries its
# programs need, as dpkg-shlibdeps reads them from the binaries.
#
# The target's libraries are those of the cross toolchain's root, whose
# Debian packages carry the build machine's names for them: libc6:arm64,
# libgcc-s1-arm64-cross. On the target they are libc6 and libgcc-s1. The
# versions come from those packages' shlibs files, which ask for at least
# the C library the toolchain has.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
include(${CPACK_PWB_BINARY_DIR}/cross_deb_programs.cmake)
set(work ${CPACK_PWB_BINARY_DIR}/cross-deb-depends)
file(REMOVE_RECURSE ${work})
# dpkg-shlibdeps wants a package's source tree around it.
file(MAKE_DIRECTORY ${work}/debian)
file(TOUCH ${work}/debian/control)
set(search)
foreach(dir IN LISTS CPACK_PWB_CROSS_LIBRARY_DIRS)
  list(APPEND search -l${dir})
endforeach()
execute_process(COMMAND dpkg-shlibdeps -O ${search} ${programs}
  WORKING_DIRECTORY ${work}
  OUTPUT_VARIABLE found ERROR_VARIABLE errors RESULT_VARIABLE status
  OUTPUT_STRIP_TRAILING_WHITESPACE)
file(REMOVE_RECURSE ${work})
if(NOT status EQUAL 0 OR NOT found MATCHES "^shlibs:Depends=")
  message(FATAL_ERROR "dpkg-shlibdeps found no dependencies of ${programs}: "
    "${errors}")
endif()
string(REGEX REPLACE "^shlibs:Depends=" "" depends "${found}")
set(arch ${CPACK_DEBIAN_PACKAGE_ARCHITECTURE})
string(REPLACE ":${arch}" "" depends "${depends}")
string(REPLACE "-${arch}-cross" "" depends "${depends}")
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${depends}")
