# Run by cpack after it has installed the files into its staging folder and
# before it makes the Debian package from them: Debian's own files, which
# only the package carries.
set(staged ${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
set(doc ${staged}/share/doc/yearcal)

if(NOT CPACK_YEARCAL_GZIP)
  message(FATAL_ERROR "yearcal: the Debian package needs gzip, for its man page and changelog "
                      "(apt-get install gzip)")
endif()

# .comment holds the compilers' version strings, the C library's start-up
# objects' among them (so -fno-ident is not enough): nothing reads it, and
# lintian names it as unneeded. Stripping leaves it in.
if(NOT CPACK_YEARCAL_OBJCOPY)
  message(FATAL_ERROR "yearcal: the Debian package needs objcopy (apt-get install binutils)")
endif()
execute_process(COMMAND ${CPACK_YEARCAL_OBJCOPY} --remove-section=.comment ${staged}/bin/yearcal
  COMMAND_ERROR_IS_FATAL ANY)

# The copyright file in Debian's format carries the licence: LICENSE itself
# would be a second copy.
file(REMOVE ${doc}/LICENSE)
file(COPY_FILE ${CPACK_YEARCAL_CHANGELOG} ${doc}/changelog)
file(COPY_FILE ${CPACK_YEARCAL_COPYRIGHT} ${doc}/copyright)
set(added ${doc}/changelog ${doc}/copyright)

if(CPACK_YEARCAL_LINTIAN_OVERRIDES)
  # The static program is deliberate (start-up is most of a run's cost); say
  # so to lintian.
  file(MAKE_DIRECTORY ${staged}/share/lintian/overrides)
  file(COPY_FILE ${CPACK_YEARCAL_LINTIAN_OVERRIDES} ${staged}/share/lintian/overrides/yearcal)
  list(APPEND added ${staged}/share/lintian/overrides/yearcal)
endif()
file(CHMOD ${added} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# Compressed as Debian wants them; -n: no name or time stamp inside, so the
# same file gives the same bytes.
execute_process(COMMAND ${CPACK_YEARCAL_GZIP} -9n ${staged}/share/man/man1/yearcal.1 ${doc}/changelog
  COMMAND_ERROR_IS_FATAL ANY)

# Folders are made with the caller's umask: under umask 002 they would be
# group-writable, which lintian refuses and which changes the package's bytes.
file(GLOB_RECURSE folders LIST_DIRECTORIES true ${CPACK_TEMPORARY_DIRECTORY}/*)
foreach(path IN LISTS folders)
  if(IS_DIRECTORY ${path})
    file(CHMOD ${path} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
      GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
endforeach()
