# Packages. On Linux, a Debian package, made by dpkg-deb: the target deb
# (cmake --build BUILD --target deb) in a release build folder. In the
# MinGW build, the Windows zip, through CPack: cpack there.
include(${CMAKE_CURRENT_LIST_DIR}/SourceDateEpoch.cmake)

if(WIN32)
  set(CPACK_PACKAGE_NAME yearcal)
  set(CPACK_PACKAGE_VENDOR "The yearcal developers")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "print the calendar of a whole year")
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_STRIP_FILES ON)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/CPackProjectConfig.cmake.in
    ${CMAKE_BINARY_DIR}/CPackProjectConfig.cmake @ONLY)
  set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/CPackProjectConfig.cmake)
  # yearcal-<version>-win64/ with yearcal.exe, LICENSE.txt and README.txt.
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME yearcal-${PROJECT_VERSION}-win64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/ReproducibleZip.cmake)
  include(CPack)
  return()
endif()

set(YEARCAL_MAINTAINER "yearcal developers <yearcal@example.invalid>"
  CACHE STRING "Maintainer and contact of the Debian package")

# The copyright file names the homepage, when there is one.
if(YEARCAL_HOMEPAGE)
  set(yearcal_source_field "Source: ${YEARCAL_HOMEPAGE}\n")
else()
  set(yearcal_source_field "")
endif()
configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright.in ${CMAKE_BINARY_DIR}/copyright @ONLY)
# The static program is deliberate: say so to lintian.
set(yearcal_lintian_overrides "")
if(yearcal_static_link STREQUAL "-static-pie")
  set(yearcal_lintian_overrides ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides-static-pie)
elseif(yearcal_static_program)
  set(yearcal_lintian_overrides ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides)
endif()
find_program(YEARCAL_GZIP gzip)
# What DebPackage.cmake, run when the package is made, needs from here.
configure_file(${CMAKE_CURRENT_LIST_DIR}/DebPackageConfig.cmake.in
  ${CMAKE_BINARY_DIR}/DebPackageConfig.cmake @ONLY)
add_custom_target(deb
  COMMAND ${CMAKE_COMMAND} -D yearcal_config=${CMAKE_BINARY_DIR}/DebPackageConfig.cmake
          -P ${CMAKE_CURRENT_LIST_DIR}/DebPackage.cmake
  VERBATIM)
add_dependencies(deb yearcal)
