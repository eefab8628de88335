# The program is linked statically where a static C++ program can be linked:
# one short process, and a static binary skips the dynamic loader's work,
# which is most of what a run costs. Hardened, it is a static PIE where one
# links and runs, else a static program without PIE. Many distributions
# leave out the static C and C++ libraries, so each is tried first; where
# neither works the program is linked dynamically. macOS has no static
# programs (and zig's linker, which builds for it here, takes -static
# without a word), so there it is not tried.
set(yearcal_static_program OFF)
set(yearcal_static_link "")  # -static-pie or -static

# Why a static link failed, for the line that says so: the files among
# ARGN that the compiler cannot find, such as "rcrt1.o" or "libc.a"; where
# it finds them all, the failure is unexpected, and CMake's log says more.
function(yearcal_static_lack out)
  set(lacking "")
  foreach(name IN LISTS ARGN)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${name}
      OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE status)
    if(status EQUAL 0 AND NOT (IS_ABSOLUTE "${path}" AND EXISTS "${path}"))
      list(APPEND lacking ${name})
    endif()
  endforeach()
  if(lacking)
    string(REPLACE ";" " or " lacking "${lacking}")
    set(${out} "it has no ${lacking}" PARENT_SCOPE)
  elseif(CMAKE_VERSION VERSION_LESS 3.26)
    set(${out} "see CMakeFiles/CMakeError.log" PARENT_SCOPE)
  else()
    set(${out} "see CMakeFiles/CMakeConfigureLog.yaml" PARENT_SCOPE)
  endif()
endfunction()

if(YEARCAL_STATIC AND yearcal_sanitize)
  message(STATUS "yearcal: linked dynamically: the sanitizers cannot link statically")
elseif(YEARCAL_STATIC AND MSVC)
  message(STATUS "yearcal: linked dynamically: static linking is not set up for MSVC")
elseif(YEARCAL_STATIC AND APPLE)
  message(STATUS "yearcal: linked dynamically: macOS has no static programs")
elseif(YEARCAL_STATIC)
  include(CheckCXXSourceCompiles)
  include(CheckCXXSourceRuns)
  # A program that needs the C and the C++ library, with a light header.
  set(static_probe [[
    #include <cstdio>
    #include <exception>
    int main() { return std::puts(std::get_terminate() != nullptr ? "linked" : "") < 0; }]])
  set(CMAKE_REQUIRED_QUIET ON)
  if(yearcal_hardened)
    # Run as well where it can be: a static PIE that links may still fail
    # to relocate itself.
    set(CMAKE_REQUIRED_FLAGS -fPIE)
    set(CMAKE_REQUIRED_LINK_OPTIONS -static-pie)
    if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
      check_cxx_source_compiles("${static_probe}" YEARCAL_STATIC_PIE_WORKS)
    else()
      check_cxx_source_runs("${static_probe}" YEARCAL_STATIC_PIE_WORKS)
    endif()
    unset(CMAKE_REQUIRED_FLAGS)
  endif()
  if(yearcal_hardened AND YEARCAL_STATIC_PIE_WORKS)
    set(yearcal_static_link -static-pie)
  else()
    set(CMAKE_REQUIRED_LINK_OPTIONS -static)
    check_cxx_source_compiles("${static_probe}" YEARCAL_STATIC_LINK_WORKS)
    if(YEARCAL_STATIC_LINK_WORKS)
      set(yearcal_static_link -static)
      if(yearcal_hardened)
        # rcrt1.o, a static PIE's start-up file: Debian's armhf and s390x
        # cross toolchains have none.
        yearcal_static_lack(why rcrt1.o)
        message(STATUS "yearcal: linked statically without PIE: this toolchain cannot make a "
                       "static PIE: ${why}")
      endif()
    else()
      if(CMAKE_CXX_FLAGS MATCHES "-stdlib=libc\\+\\+")
        set(cxx_library libc++.a)
      else()
        set(cxx_library libstdc++.a)
      endif()
      yearcal_static_lack(why libc.a ${cxx_library})
      message(STATUS "yearcal: linked dynamically: this toolchain cannot link a static C++ "
                     "program: ${why}")
    endif()
  endif()
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  unset(CMAKE_REQUIRED_QUIET)
  if(yearcal_static_link)
    set(yearcal_static_program ON)
  endif()
endif()

if(yearcal_hardened)
  if(yearcal_static_link STREQUAL "-static-pie")
    set(pie "a static PIE")
  elseif(yearcal_static_program)
    set(pie "static, no PIE")
  else()
    set(pie "a PIE")
  endif()
  set(summary "yearcal: hardening: ${pie}; ${yearcal_hardening_taken}")
  if(yearcal_hardening_missing)
    string(APPEND summary "; not taken by this compiler: ${yearcal_hardening_missing}")
  endif()
  message(STATUS "${summary}")
endif()

# Links TARGET, a build of the program: as found above, or dynamically with
# DYNAMIC. A dynamic one is a PIE when hardened, and needs only the
# libraries it uses: the C library alone, no C++ library.
function(yearcal_link_program target)
  if(yearcal_static_program AND NOT "DYNAMIC" IN_LIST ARGN)
    target_link_options(${target} PRIVATE ${yearcal_static_link})
    return()
  endif()
  if(yearcal_hardened)
    target_link_options(${target} PRIVATE -pie)
  endif()
  include(CheckLinkerFlag)
  set(CMAKE_REQUIRED_QUIET ON)
  check_linker_flag(CXX "LINKER:--as-needed" YEARCAL_HAS_AS_NEEDED)
  if(YEARCAL_HAS_AS_NEEDED)
    target_link_options(${target} PRIVATE "LINKER:--as-needed")
  endif()
endfunction()
