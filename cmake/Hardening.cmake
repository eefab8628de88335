# Hardening for everything linked with yearcal_hardening: the flags of
# OpenSSF's compiler-hardening guide that the compiler and the target take.
# The program is also position-independent (see StaticLink.cmake for how it
# is linked). ELF targets only: MinGW's stack protector and FORTIFY need
# libssp, which the Windows program does without.
add_library(yearcal_hardening INTERFACE)
set(yearcal_hardened OFF)

if(YEARCAL_HARDENING AND NOT WIN32 AND NOT MSVC)
  set(yearcal_hardened ON)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  include(CheckCXXCompilerFlag)
  include(CheckLinkerFlag)

  # -fcf-protection on x86, -mbranch-protection on 64-bit ARM: each tried
  # only there, so that a probe fails only where something is wrong. Quiet:
  # one line below says what was taken. -Werror: clang only warns of a flag
  # for another target. (The linked program is marked for IBT and SHSTK only
  # where the C library's start files are: not Debian 12's. Forcing it with
  # -z ibt would be false: their _init has no endbr64.)
  set(flags -fstack-protector-strong -fstack-clash-protection)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86|x86)$")
    list(APPEND flags -fcf-protection=full)
  elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
    list(APPEND flags -mbranch-protection=standard)
  endif()
  set(CMAKE_REQUIRED_QUIET ON)
  # RELRO is ELF's: zig's Mach-O linker would take it and do nothing.
  set(relro "")
  if(NOT APPLE)
    set(relro "LINKER:-z,relro,-z,now")
  endif()
  # All at once first: where the compiler and the linker take every one, as
  # they usually do, one probe says so; else each is tried alone, so that
  # the summary can name what is missing.
  include(CheckCXXSourceCompiles)
  list(JOIN flags " " all_flags)
  set(CMAKE_REQUIRED_FLAGS "-Werror ${all_flags}")
  set(CMAKE_REQUIRED_LINK_OPTIONS ${relro})
  check_cxx_source_compiles("int main() { return 0; }" YEARCAL_HAS_ALL_HARDENING)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  set(CMAKE_REQUIRED_FLAGS -Werror)
  set(taken "")
  set(missing "")
  foreach(flag IN LISTS flags)
    string(MAKE_C_IDENTIFIER "YEARCAL_HAS${flag}" result)
    if(YEARCAL_HAS_ALL_HARDENING)
      set(${result} ON)
    else()
      check_cxx_compiler_flag(${flag} ${result})
    endif()
    if(${result})
      target_compile_options(yearcal_hardening INTERFACE ${flag})
      list(APPEND taken ${flag})
    else()
      list(APPEND missing ${flag})
    endif()
  endforeach()
  unset(CMAKE_REQUIRED_FLAGS)

  # Full RELRO: relocations made read-only after start-up, all of them made
  # at once.
  if(relro)
    if(YEARCAL_HAS_ALL_HARDENING)
      set(YEARCAL_HAS_Z_NOW ON)
    else()
      check_linker_flag(CXX ${relro} YEARCAL_HAS_Z_NOW)
    endif()
    if(YEARCAL_HAS_Z_NOW)
      target_link_options(yearcal_hardening INTERFACE ${relro})
      list(APPEND taken "-z relro -z now")
    else()
      list(APPEND missing "-z relro -z now")
    endif()
  endif()
  unset(CMAKE_REQUIRED_QUIET)

  # _FORTIFY_SOURCE needs optimisation, and a builder's own (Debian's
  # CPPFLAGS, say) must not be defined over: a redefinition is an error
  # under -Werror. So only in the optimised configurations whose flags name
  # none; -U first, for compilers that define it themselves.
  if(NOT yearcal_sanitize)  # the sanitizers check the same calls
    set(fortified "")
    foreach(config IN ITEMS Release RelWithDebInfo MinSizeRel)
      string(TOUPPER ${config} upper)
      if(NOT "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${upper}}" MATCHES "_FORTIFY_SOURCE")
        list(APPEND fortified ${config})
      endif()
    endforeach()
    if(fortified)
      string(REPLACE ";" "," fortified "${fortified}")
      target_compile_options(yearcal_hardening INTERFACE
        "$<$<CONFIG:${fortified}>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=3>")
      string(REPLACE "," ", " configs "${fortified}")
      list(APPEND taken "-D_FORTIFY_SOURCE=3 in ${configs} builds")
    else()
      list(APPEND taken "_FORTIFY_SOURCE as the builder's own flags set it")
    endif()
  endif()
  # Said in one line once the link is known (StaticLink.cmake).
  string(REPLACE ";" ", " yearcal_hardening_taken "${taken}")
  string(REPLACE ";" ", " yearcal_hardening_missing "${missing}")
  # What the compiler or the linker refused, as a list: the tests then
  # skip the fact of each, saying why (tests/CMakeLists.txt).
  set(yearcal_hardening_refused ${missing})
elseif(YEARCAL_HARDENING AND MINGW)
  message(STATUS "yearcal: no hardening flags for Windows: they need libssp there")
endif()
