# Installing. On Unix-like systems: the program, its man page, the readme
# and the user's pages, the news and the licence (unless
# YEARCAL_INSTALL_LICENSE is off), in the places GNUInstallDirs names. On Windows:
# yearcal.exe with the licence and a short readme, side by side, in
# Windows text form (CR LF line ends).
include(GNUInstallDirs)
# Off for a package that puts the licence where its format wants it.
option(YEARCAL_INSTALL_LICENSE "Install LICENSE into the doc folder" ON)

# The text in the variable named REST up to the first SEPARATOR, into the
# variable named PIECE, and back into REST what comes after it, from SKIP
# characters into the separator on; all of it, and nothing left, where
# there is none. (Its own names end in _cut, so that they hide none of the
# caller's.)
function(yearcal_cut rest_cut separator_cut skip_cut piece_cut)
  set(text_cut "${${rest_cut}}")
  string(FIND "${text_cut}" "${separator_cut}" at_cut)
  if(at_cut EQUAL -1)
    set(${piece_cut} "${text_cut}" PARENT_SCOPE)
    set(${rest_cut} "" PARENT_SCOPE)
    return()
  endif()
  string(SUBSTRING "${text_cut}" 0 ${at_cut} before_cut)
  math(EXPR at_cut "${at_cut} + ${skip_cut}")
  string(SUBSTRING "${text_cut}" ${at_cut} -1 after_cut)
  set(${piece_cut} "${before_cut}" PARENT_SCOPE)
  set(${rest_cut} "${after_cut}" PARENT_SCOPE)
endfunction()

# A page as it is installed, into VARIABLE: paragraph by paragraph, without
# the sections in source_sections, the paragraphs that hold a picture, and
# the list items that link to a file that is not installed. The links that
# remain become their text, since a distribution compresses the pages,
# NEWS.md and the README itself (Debian's dh_compress: text over 4 kB),
# which would break a link to them.
function(yearcal_installed_page variable text folder)
  set(rest "${text}")
  set(kept "")
  set(left_out OFF)
  while(NOT rest STREQUAL "")
    yearcal_cut(rest "\n\n" 2 paragraph)
    if(paragraph MATCHES "^## ([^\n]*)")
      set(left_out OFF)
      if(CMAKE_MATCH_1 IN_LIST source_sections)
        set(left_out ON)
      endif()
    endif()
    if(left_out OR paragraph MATCHES "<img ")
      continue()
    endif()
    # A list, item by item.
    set(items "${paragraph}")
    set(paragraph "")
    while(NOT items STREQUAL "")
      yearcal_cut(items "\n- " 1 item)  # the next item keeps its "- "
      string(REGEX MATCHALL "\\[[^]]*\\]\\([^)]*\\)" links "${item}")
      set(keep ON)
      foreach(link IN LISTS links)
        string(REGEX REPLACE "^\\[([^]]*)\\]\\(([^)#]*)[^)]*\\)$" "\\1" label "${link}")
        string(REGEX REPLACE "^\\[([^]]*)\\]\\(([^)#]*)[^)]*\\)$" "\\2" target "${link}")
        if(target STREQUAL "" OR target MATCHES "^[a-z]+:")
          continue()
        endif()
        cmake_path(APPEND folder "${target}" OUTPUT_VARIABLE named)
        cmake_path(NORMAL_PATH named)
        if(item MATCHES "^- " AND NOT named IN_LIST installed_docs)
          set(keep OFF)
        endif()
        string(REPLACE "${link}" "${label}" item "${item}")
      endforeach()
      if(keep)
        if(paragraph STREQUAL "")
          set(paragraph "${item}")
        else()
          string(APPEND paragraph "\n${item}")
        endif()
      endif()
    endwhile()
    if(NOT paragraph STREQUAL "")
      if(NOT kept STREQUAL "")
        string(APPEND kept "\n\n")
      endif()
      string(APPEND kept "${paragraph}")
    endif()
  endwhile()
  if(NOT kept MATCHES "\n$")
    string(APPEND kept "\n")
  endif()
  set(${variable} "${kept}" PARENT_SCOPE)
endfunction()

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
  # The user's pages: the README and the reference of the program. The
  # contributor's (building.md, development.md, the measured pages and
  # their pictures) stay in the source.
  set(pages README.md docs/input.md docs/terminal.md)
  set(installed_docs ${pages} NEWS.md)
  # The README's sections for whoever builds from the source, which are
  # left out of its installed copy with the pictures.
  set(source_sections "Build it, try it, test it" "Install")
  if(YEARCAL_INSTALL_LICENSE)
    list(APPEND installed_docs LICENSE)
  endif()
  foreach(page IN LISTS pages)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${page})
    file(READ ${PROJECT_SOURCE_DIR}/${page} text)
    get_filename_component(folder ${page} DIRECTORY)
    yearcal_installed_page(text "${text}" "${folder}")
    file(WRITE ${PROJECT_BINARY_DIR}/installed/${page} "${text}")
    install(FILES ${PROJECT_BINARY_DIR}/installed/${page} DESTINATION ${doc_dir}/${folder})
  endforeach()
  install(FILES NEWS.md DESTINATION ${doc_dir})
  if(YEARCAL_INSTALL_LICENSE)
    install(FILES LICENSE DESTINATION ${doc_dir})
  endif()
endif()
