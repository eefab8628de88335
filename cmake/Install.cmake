# Installing. On Unix-like systems: the program, its man page, the readme,
# the news and the licence, in the places GNUInstallDirs names. On Windows:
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
  # its own (the Debian package's are made in DebStaging.cmake).
  install(FILES man/yearcal.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  # Always share/doc/yearcal: a parent project's GNUInstallDirs would name
  # its own folder in CMAKE_INSTALL_DOCDIR.
  set(doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/yearcal)
  # The README's copy links only to the files installed with it as they
  # are: the pictures. Its other links become their text alone, since the
  # pages in docs/ are not installed, and a distribution compresses NEWS.md
  # and the README itself (Debian's dh_compress: text over 4 kB), which
  # would break a link to them.
  set(pictures docs/terminal.png docs/windows-console.png)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/README.md)
  file(READ ${PROJECT_SOURCE_DIR}/README.md readme)
  string(REGEX MATCHALL "\\[[^]]*\\]\\([^)]*\\)" links "${readme}")
  foreach(link IN LISTS links)
    string(REGEX REPLACE "^\\[([^]]*)\\]\\(([^)]*)\\)$" "\\1" label "${link}")
    string(REGEX REPLACE "^\\[([^]]*)\\]\\(([^)]*)\\)$" "\\2" target "${link}")
    if(NOT target MATCHES "^([a-z]+:|#)" AND NOT target IN_LIST pictures)
      string(REPLACE "${link}" "${label}" readme "${readme}")
    endif()
  endforeach()
  file(WRITE ${PROJECT_BINARY_DIR}/installed/README.md "${readme}")
  install(FILES ${PROJECT_BINARY_DIR}/installed/README.md NEWS.md LICENSE DESTINATION ${doc_dir})
  install(FILES ${pictures} DESTINATION ${doc_dir}/docs)
endif()
