# Compiler warnings for the project's own code, as an INTERFACE target.
# They are errors only where CMAKE_COMPILE_WARNING_AS_ERROR says so (the
# checks' presets, CI): a new compiler's new warning never breaks a user's
# or a packager's build.
add_library(yearcal_warnings INTERFACE)

if(MSVC)
  target_compile_options(yearcal_warnings INTERFACE /W4 /permissive-)
else()
  target_compile_options(yearcal_warnings INTERFACE
    -Wall -Wextra -Wpedantic
    -Wconversion -Wsign-conversion
    -Wshadow
    -Wold-style-cast
    -Wcast-align
    -Wcast-qual
    -Wnon-virtual-dtor
    -Woverloaded-virtual
    -Wnull-dereference
    -Wdouble-promotion
    -Wformat=2
    -Wimplicit-fallthrough
    -Wmissing-declarations
    -Wundef)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # -Wno-psabi: not GCC's notes on 32-bit ARM that the passing of some
    # arguments changed in GCC 7.1, which matter only to code linked with
    # code built by an older GCC.
    target_compile_options(yearcal_warnings INTERFACE
      -Wduplicated-cond -Wduplicated-branches -Wlogical-op -Wuseless-cast -Wno-psabi)
  endif()
endif()
