# Packages through CPack. On Linux, a Debian package: cpack -G DEB in a
# release build folder. In the MinGW build, the Windows zip: cpack there.
set(YEARCAL_MAINTAINER "yearcal developers <yearcal@example.invalid>"
  CACHE STRING "Maintainer and contact of the Debian package")

set(CPACK_PACKAGE_NAME yearcal)
set(CPACK_PACKAGE_VENDOR "The yearcal developers")
set(CPACK_PACKAGE_CONTACT "${YEARCAL_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "print the calendar of a whole year")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_STRIP_FILES ON)

include(${CMAKE_CURRENT_LIST_DIR}/SourceDateEpoch.cmake)
configure_file(${CMAKE_CURRENT_LIST_DIR}/CPackProjectConfig.cmake.in
  ${CMAKE_BINARY_DIR}/CPackProjectConfig.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/CPackProjectConfig.cmake)

if(WIN32)
  # yearcal-<version>-win64/ with yearcal.exe, LICENSE.txt and README.txt.
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME yearcal-${PROJECT_VERSION}-win64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/ReproducibleZip.cmake)
  include(CPack)
  return()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${YEARCAL_MAINTAINER}")
# No Homepage field without a homepage (CPack would fill in CMAKE_PROJECT_HOMEPAGE_URL).
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${YEARCAL_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The extended description; CPack puts the summary above it as the synopsis.
set(CPACK_PACKAGE_DESCRIPTION
  "yearcal asks for a year and prints its calendar: a title line and the\ntwelve months, each with Sunday-first weeks. The calendar is the Gregorian\none, carried unchanged to every year from -2147483648 to 2147483647.")

# Debian's own files, which a plain install does not lay down: the
# changelog, the copyright file (naming the homepage when there is one),
# the lintian override of a static program, and the man page and changelog
# compressed. Also modes that do not depend on the umask of whoever runs
# cpack.
if(YEARCAL_HOMEPAGE)
  set(yearcal_source_field "Source: ${YEARCAL_HOMEPAGE}\n")
else()
  set(yearcal_source_field "")
endif()
configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright.in ${CMAKE_BINARY_DIR}/copyright @ONLY)
set(CPACK_YEARCAL_COPYRIGHT ${CMAKE_BINARY_DIR}/copyright)
set(CPACK_YEARCAL_CHANGELOG ${PROJECT_SOURCE_DIR}/packaging/changelog)
if(yearcal_static_link STREQUAL "-static-pie")
  set(CPACK_YEARCAL_LINTIAN_OVERRIDES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides-static-pie)
elseif(yearcal_static_program)
  set(CPACK_YEARCAL_LINTIAN_OVERRIDES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides)
endif()
find_program(YEARCAL_GZIP gzip)
set(CPACK_YEARCAL_GZIP ${YEARCAL_GZIP})
set(CPACK_YEARCAL_OBJCOPY "${CMAKE_OBJCOPY}")
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/DebStaging.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/DebArchive.cmake)

include(CPack)
