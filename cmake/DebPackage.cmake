# cmake -D yearcal_config=BUILD/DebPackageConfig.cmake -P DebPackage.cmake:
# the Debian package, as the target deb makes it. The install goes into a
# staging tree, which gets Debian's own files and modes that do not depend
# on the umask; then dpkg-deb makes the package from it, owned by root and
# timed by SOURCE_DATE_EPOCH.
include(${yearcal_config})

set(tools "")
foreach(tool IN ITEMS dpkg dpkg-deb dpkg-shlibdeps)
  find_program(path_of_${tool} ${tool} NO_CACHE)
  if(NOT path_of_${tool})
    string(APPEND tools " ${tool}")
  endif()
endforeach()
if(tools)
  message(FATAL_ERROR "yearcal: the Debian package needs${tools} (apt-get install dpkg-dev)")
endif()
if(NOT gzip)
  message(FATAL_ERROR "yearcal: the Debian package needs gzip, for its man page and changelog "
                      "(apt-get install gzip)")
endif()
# .comment holds the compilers' version strings, the C library's start-up
# objects' among them (so -fno-ident is not enough): nothing reads it, and
# lintian names it as unneeded. Stripping leaves it in.
if(NOT objcopy)
  message(FATAL_ERROR "yearcal: the Debian package needs objcopy (apt-get install binutils)")
endif()

execute_process(COMMAND ${path_of_dpkg} --print-architecture OUTPUT_VARIABLE arch
  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
set(deb ${build_dir}/yearcal_${version}_${arch}.deb)
# As debhelper lays it out: the package's tree in debian/yearcal, where
# dpkg-shlibdeps looks for what it reads, beside a debian/control.
set(work ${build_dir}/deb)
set(stage ${work}/debian/yearcal)
set(staged ${stage}/usr)
set(doc ${staged}/share/doc/yearcal)
file(REMOVE_RECURSE ${work})
file(REMOVE ${deb})

# The install, stripped. Named, the component's list of files goes to
# install_manifest_Unspecified.txt: the user's install_manifest.txt, which
# says what to remove, stays theirs.
set(ENV{DESTDIR} ${stage})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${build_dir} --prefix /usr --strip
                        --component Unspecified
  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
unset(ENV{DESTDIR})
execute_process(COMMAND ${objcopy} --remove-section=.comment ${staged}/bin/yearcal
  COMMAND_ERROR_IS_FATAL ANY)

# Debian's own files. The copyright file in Debian's format carries the
# licence: LICENSE itself would be a second copy.
file(REMOVE ${doc}/LICENSE)
file(COPY_FILE ${source_dir}/packaging/changelog ${doc}/changelog)
file(COPY_FILE ${build_dir}/copyright ${doc}/copyright)
if(lintian_overrides)
  file(MAKE_DIRECTORY ${staged}/share/lintian/overrides)
  file(COPY_FILE ${lintian_overrides} ${staged}/share/lintian/overrides/yearcal)
endif()
# Compressed as Debian wants them; -n: no name or time stamp inside, so the
# same file gives the same bytes.
execute_process(COMMAND ${gzip} -9n ${staged}/share/man/man1/yearcal.1 ${doc}/changelog
  COMMAND_ERROR_IS_FATAL ANY)

# The package's own folder, there before the size is counted, as under
# debhelper, where dh_installdeb makes it before dpkg-gencontrol counts.
file(MAKE_DIRECTORY ${stage}/DEBIAN)

# The dependencies of a dynamically linked program; the static one has none.
set(depends "")
if(NOT static_program)
  # It reads debian/control, which may be empty, and knows the package's
  # tree by its DEBIAN folder.
  file(WRITE ${work}/debian/control "")
  execute_process(COMMAND ${path_of_dpkg-shlibdeps} -O -edebian/yearcal/usr/bin/yearcal
    WORKING_DIRECTORY ${work}
    OUTPUT_VARIABLE shlibs OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX REPLACE "^shlibs:Depends=" "" shlibs "${shlibs}")
  set(depends "Depends: ${shlibs}\n")
endif()

# Modes of our own, whatever the umask that the files and folders were made
# under; and Installed-Size as dpkg-gencontrol counts it: each file's KiB
# rounded up, and one for each folder.
set(file_mode OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
set(folder_mode OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                WORLD_EXECUTE)
file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE ${stage} ${stage}/*)
list(SORT entries)
set(kib 1)
set(md5sums "")
foreach(entry IN LISTS entries)
  if(IS_DIRECTORY ${stage}/${entry})
    file(CHMOD ${stage}/${entry} PERMISSIONS ${folder_mode})
    math(EXPR kib "${kib} + 1")
  else()
    file(CHMOD ${stage}/${entry} PERMISSIONS ${file_mode})
    file(SIZE ${stage}/${entry} size)
    math(EXPR kib "${kib} + (${size} + 1023) / 1024")
    file(MD5 ${stage}/${entry} md5)
    string(APPEND md5sums "${md5}  ${entry}\n")
  endif()
endforeach()
file(CHMOD ${staged}/bin/yearcal PERMISSIONS ${folder_mode})
file(CHMOD ${stage} PERMISSIONS ${folder_mode})

if(homepage)
  set(homepage_field "Homepage: ${homepage}\n")
else()
  set(homepage_field "")
endif()
file(WRITE ${stage}/DEBIAN/control "\
Package: yearcal
Version: ${version}
Architecture: ${arch}
Maintainer: ${maintainer}
Installed-Size: ${kib}
${depends}\
Section: utils
Priority: optional
${homepage_field}\
Description: print the calendar of a whole year
 yearcal asks for a year and prints its calendar: a title line and the
 twelve months, each with Sunday-first weeks. The calendar is the Gregorian
 one, carried unchanged to every year from -2147483648 to 2147483647.
")
file(WRITE ${stage}/DEBIAN/md5sums "${md5sums}")
file(CHMOD ${stage}/DEBIAN/control ${stage}/DEBIAN/md5sums PERMISSIONS ${file_mode})

# The time of every entry, and of the archive's members: SOURCE_DATE_EPOCH
# when it is set, else the sources' time.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH} AND NOT source_date_epoch STREQUAL "")
  set(ENV{SOURCE_DATE_EPOCH} ${source_date_epoch})
endif()
execute_process(COMMAND ${path_of_dpkg-deb} --root-owner-group -Zxz --build ${stage} ${deb}
  COMMAND_ERROR_IS_FATAL ANY)
