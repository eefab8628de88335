# Run by cpack after it has made the Debian package. CPack's ar gives each
# member the mode that the caller's umask gave its file, and GNU ar would
# end each name with a slash, which dpkg-deb never writes. So the package is
# written again from the same members, in the ar format as dpkg-deb writes
# it: debian-binary first, then the control and the data archives; names
# without a slash; owner 0, mode 0644 and SOURCE_DATE_EPOCH's time (else 0)
# on every member, whatever the umask.
set(time 0)
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(time $ENV{SOURCE_DATE_EPOCH})
endif()

# FIELD padded with spaces to WIDTH, into VARIABLE.
function(ar_field variable field width)
  string(LENGTH "${field}" length)
  math(EXPR pad "${width} - ${length}")
  string(REPEAT " " ${pad} spaces)
  set(${variable} "${${variable}}${field}${spaces}" PARENT_SCOPE)
endfunction()

foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.deb$")
    continue()
  endif()
  set(members_dir ${CPACK_TEMPORARY_DIRECTORY}-members)
  file(REMOVE_RECURSE ${members_dir})
  file(MAKE_DIRECTORY ${members_dir})
  execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${package}
    WORKING_DIRECTORY ${members_dir} COMMAND_ERROR_IS_FATAL ANY)
  file(GLOB control RELATIVE ${members_dir} ${members_dir}/control.tar.*)
  file(GLOB data RELATIVE ${members_dir} ${members_dir}/data.tar.*)
  list(LENGTH control controls)
  list(LENGTH data datas)
  if(NOT EXISTS ${members_dir}/debian-binary OR NOT controls EQUAL 1 OR NOT datas EQUAL 1)
    message(FATAL_ERROR "yearcal: ${package} does not hold debian-binary, control.tar.* and "
                        "data.tar.*")
  endif()

  file(WRITE ${members_dir}/magic "!<arch>\n")
  file(WRITE ${members_dir}/pad "\n")
  set(parts ${members_dir}/magic)
  foreach(member IN ITEMS debian-binary ${control} ${data})
    file(SIZE ${members_dir}/${member} size)
    set(header "")
    ar_field(header "${member}" 16)
    ar_field(header "${time}" 12)
    ar_field(header 0 6)
    ar_field(header 0 6)
    ar_field(header 100644 8)
    ar_field(header "${size}" 10)
    file(WRITE ${members_dir}/${member}.header "${header}`\n")
    list(APPEND parts ${members_dir}/${member}.header ${members_dir}/${member})
    # Each member starts on an even offset.
    math(EXPR odd "${size} % 2")
    if(odd)
      list(APPEND parts ${members_dir}/pad)
    endif()
  endforeach()
  file(REMOVE ${package})
  execute_process(COMMAND ${CMAKE_COMMAND} -E cat ${parts} OUTPUT_FILE ${package}
    COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${members_dir})
endforeach()
