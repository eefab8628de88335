# Run by cpack after it has installed the files into its staging folder and
# before it makes the Debian package from them.
set(staged ${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})

if(CPACK_YEARCAL_LINTIAN_OVERRIDES)
  # The static program is deliberate (start-up is most of a run's cost); say
  # so to lintian. Only the package carries this file.
  file(MAKE_DIRECTORY ${staged}/share/lintian/overrides)
  file(COPY_FILE ${CPACK_YEARCAL_LINTIAN_OVERRIDES} ${staged}/share/lintian/overrides/yearcal)
  file(CHMOD ${staged}/share/lintian/overrides/yearcal
    PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()

# Folders are made with the caller's umask: under umask 002 they would be
# group-writable, which lintian refuses and which changes the package's bytes.
file(GLOB_RECURSE folders LIST_DIRECTORIES true ${CPACK_TEMPORARY_DIRECTORY}/*)
foreach(path IN LISTS folders)
  if(IS_DIRECTORY ${path})
    file(CHMOD ${path} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
      GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
endforeach()
