# Installing. On Unix-like systems: the program, its man page, the readme
# and the reference pages, the news and the licence, in the places
# GNUInstallDirs names. On Windows:
# yearcal.exe with the licence and a short readme, side by side, in
# Windows text form (CR LF line ends).
include(GNUInstallDirs)

if(WIN32)
  install(TARGETS yearcal RUNTIME DESTINATION .)
  set(win_dir ${CMAKE_BINARY_DIR}/windows)
  configure_file(LICENSE ${win_dir}/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
  configure_file(packaging/windows-readme.txt.in ${win_dir}/README.txt @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${win_dir}/LICENSE.txt ${win_dir}/README.txt DESTINATION .)
else()
  install(TARGETS yearcal RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # Upstream's files as they are: a distribution compresses them and adds
  # its own (the Debian package's are made in DebPackage.cmake).
  install(FILES man/yearcal.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  # Always share/doc/yearcal: a parent project's GNUInstallDirs would name
  # its own folder in CMAKE_INSTALL_DOCDIR.
  set(doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/yearcal)
  # The README and the reference pages, so that every page they name is
  # there beside them. In the copies, only the links to pictures stay links,
  # since pictures are installed as they are; the other links become their
  # text, since a distribution compresses the pages, NEWS.md and the README
  # itself (Debian's dh_compress: text over 4 kB), which would break a link
  # to them.
  set(pages README.md docs/benchmarks.md docs/building.md docs/development.md docs/input.md
            docs/terminal.md docs/test-time.md)
  set(pictures docs/benchmarks.svg docs/terminal.png docs/windows-console.png)
  foreach(page IN LISTS pages)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${page})
    file(READ ${PROJECT_SOURCE_DIR}/${page} text)
    string(REGEX MATCHALL "\\[[^]]*\\]\\([^)]*\\)" links "${text}")
    foreach(link IN LISTS links)
      string(REGEX REPLACE "^\\[([^]]*)\\]\\(([^)]*)\\)$" "\\1" label "${link}")
      string(REGEX REPLACE "^\\[([^]]*)\\]\\(([^)]*)\\)$" "\\2" target "${link}")
      if(NOT target MATCHES "^([a-z]+:|#)" AND NOT target MATCHES "\\.(png|svg)$")
        string(REPLACE "${link}" "${label}" text "${text}")
      endif()
    endforeach()
    file(WRITE ${PROJECT_BINARY_DIR}/installed/${page} "${text}")
    get_filename_component(folder ${page} DIRECTORY)
    install(FILES ${PROJECT_BINARY_DIR}/installed/${page} DESTINATION ${doc_dir}/${folder})
  endforeach()
  install(FILES NEWS.md LICENSE DESTINATION ${doc_dir})
  install(FILES ${pictures} DESTINATION ${doc_dir}/docs)
endif()
