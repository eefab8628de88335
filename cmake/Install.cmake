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
  install(FILES README.md NEWS.md LICENSE DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/yearcal)
endif()
