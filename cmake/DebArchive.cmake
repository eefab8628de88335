# Run by cpack after it has made the Debian package. CPack's ar gives each
# member the mode that the caller's umask gave its file, so the package is
# made again from the same members with ar's deterministic mode: mode 0644,
# owner 0 and time 0 on every member, whatever the umask.
if(NOT CPACK_YEARCAL_AR)
  message(WARNING "no ar: the package is left as CPack made it, with member modes from the umask")
  return()
endif()
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.deb$")
    continue()
  endif()
  set(members_dir ${CPACK_TEMPORARY_DIRECTORY}-members)
  file(REMOVE_RECURSE ${members_dir})
  file(MAKE_DIRECTORY ${members_dir})
  execute_process(COMMAND ${CPACK_YEARCAL_AR} t ${package}
    OUTPUT_VARIABLE members OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  string(REPLACE "\n" ";" members "${members}")
  execute_process(COMMAND ${CPACK_YEARCAL_AR} x ${package}
    WORKING_DIRECTORY ${members_dir} COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE ${package})
  # q keeps the order given: debian-binary first, as dpkg needs.
  execute_process(COMMAND ${CPACK_YEARCAL_AR} qcD ${package} ${members}
    WORKING_DIRECTORY ${members_dir} COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${members_dir})
endforeach()
