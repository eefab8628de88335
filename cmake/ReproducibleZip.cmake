# Run by cpack after it has made the Windows zip. CPack adds the files in the
# order the file system lists them, and each entry carries the staged files'
# access and change times and the owner's ids, all of which differ from one
# build to the next. The zip is made again from the same staged files with
# Info-ZIP's zip: sorted, no extra fields (-X), no folder entries (-D), and
# SOURCE_DATE_EPOCH's time on each file, in UTC, as zip keeps local times.
find_program(yearcal_zip zip)
find_program(yearcal_touch touch)
if(NOT yearcal_zip OR NOT yearcal_touch OR NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  message(WARNING "zip, touch or SOURCE_DATE_EPOCH missing: the zip is left as CPack made it,"
                  " which another build will not repeat byte for byte")
  return()
endif()
set(ENV{TZ} UTC)
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.zip$")
    continue()
  endif()
  get_filename_component(staged_parent ${CPACK_TEMPORARY_DIRECTORY} DIRECTORY)
  file(GLOB_RECURSE entries LIST_DIRECTORIES false RELATIVE ${staged_parent}
    ${CPACK_TEMPORARY_DIRECTORY}/*)
  list(SORT entries)
  string(REPLACE ";" "\n" listing "${entries}")
  file(WRITE ${staged_parent}/zip-entries.txt "${listing}\n")
  execute_process(COMMAND ${yearcal_touch} -d "@$ENV{SOURCE_DATE_EPOCH}" ${entries}
    WORKING_DIRECTORY ${staged_parent} COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE ${package})
  execute_process(COMMAND ${yearcal_zip} -q -X -D -9 ${package} -@
    INPUT_FILE ${staged_parent}/zip-entries.txt
    WORKING_DIRECTORY ${staged_parent} COMMAND_ERROR_IS_FATAL ANY)
endforeach()
