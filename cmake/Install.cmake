# Installing. On Unix-like systems: the program, its man page and the
# package's documentation, in the places GNUInstallDirs names. On Windows:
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

  # Always share/doc/yearcal: a parent project's GNUInstallDirs would name
  # its own folder in CMAKE_INSTALL_DOCDIR.
  set(yearcal_doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/yearcal)
  # Only to compress the man page and the changelog; without it they are
  # installed as they are.
  find_program(YEARCAL_GZIP gzip)
  if(YEARCAL_GZIP)
    # -n: no name or time stamp inside, so the same page gives the same bytes.
    set(gz_dir ${CMAKE_BINARY_DIR}/compressed)
    add_custom_command(
      OUTPUT ${gz_dir}/yearcal.1.gz ${gz_dir}/changelog.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${gz_dir}
      COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/man/yearcal.1 ${gz_dir}/yearcal.1
      COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/packaging/changelog ${gz_dir}/changelog
      COMMAND ${YEARCAL_GZIP} -9nf ${gz_dir}/yearcal.1 ${gz_dir}/changelog
      DEPENDS man/yearcal.1 packaging/changelog
      COMMENT "Compressing the man page and the changelog"
      VERBATIM)
    add_custom_target(yearcal_docs ALL DEPENDS ${gz_dir}/yearcal.1.gz ${gz_dir}/changelog.gz)
    install(FILES ${gz_dir}/yearcal.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES ${gz_dir}/changelog.gz DESTINATION ${yearcal_doc_dir})
  else()
    message(STATUS "yearcal: gzip not found: the man page and the changelog are installed "
                   "uncompressed")
    install(FILES man/yearcal.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES packaging/changelog DESTINATION ${yearcal_doc_dir})
  endif()

  # The copyright file names the homepage when there is one.
  if(YEARCAL_HOMEPAGE)
    set(yearcal_source_field "Source: ${YEARCAL_HOMEPAGE}\n")
  else()
    set(yearcal_source_field "")
  endif()
  configure_file(packaging/copyright.in ${CMAKE_BINARY_DIR}/copyright @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/copyright DESTINATION ${yearcal_doc_dir})
endif()
