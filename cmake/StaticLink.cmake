# The program is linked statically where a static C++ program can be linked:
# one short process, and a static binary skips the dynamic loader's work,
# which is most of what a run costs. Apple's linker cannot make one, and many
# distributions leave out the static C and C++ libraries, so it is tried
# first; where it fails the program is linked dynamically.
set(yearcal_static_program OFF)

if(YEARCAL_STATIC AND YEARCAL_SANITIZE)
  message(STATUS "yearcal: linked dynamically: the sanitizers cannot link statically")
elseif(YEARCAL_STATIC AND MSVC)
  message(STATUS "yearcal: linked dynamically: static linking is not set up for MSVC")
elseif(YEARCAL_STATIC)
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_LINK_OPTIONS -static)
  set(CMAKE_REQUIRED_QUIET ON)
  check_cxx_source_compiles([[
    #include <cstdio>
    #include <string>
    int main(int argc, char**) {
      const std::string text(static_cast<std::size_t>(argc), 'x');
      return std::puts(text.c_str()) < 0;
    }]] YEARCAL_STATIC_LINK_WORKS)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  unset(CMAKE_REQUIRED_QUIET)
  if(YEARCAL_STATIC_LINK_WORKS)
    set(yearcal_static_program ON)
    target_link_options(yearcal PRIVATE -static)
  else()
    message(STATUS "yearcal: linked dynamically: this toolchain cannot link a static C++ "
                   "program (no static C or C++ libraries?); see CMakeFiles/CMakeError.log")
  endif()
endif()
