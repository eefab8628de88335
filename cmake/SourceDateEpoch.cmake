# The time every package's timestamps come from, so that the same sources
# give the same bytes (reproducible-builds.org): SOURCE_DATE_EPOCH when it is
# set, else the value a source release recorded, else the commit's time.
# cpack uses it unless SOURCE_DATE_EPOCH is set when cpack runs.
set(yearcal_source_date_epoch "")
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(yearcal_source_date_epoch "$ENV{SOURCE_DATE_EPOCH}")
elseif(EXISTS ${PROJECT_SOURCE_DIR}/SOURCE_DATE_EPOCH)
  file(STRINGS ${PROJECT_SOURCE_DIR}/SOURCE_DATE_EPOCH yearcal_source_date_epoch LIMIT_COUNT 1)
elseif(EXISTS ${PROJECT_SOURCE_DIR}/.git)
  find_package(Git QUIET)
  if(Git_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE yearcal_source_date_epoch OUTPUT_STRIP_TRAILING_WHITESPACE
      ERROR_QUIET)
  endif()
endif()
if(NOT yearcal_source_date_epoch MATCHES "^[0-9]+$")
  set(yearcal_source_date_epoch "")
endif()
