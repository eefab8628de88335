# Compiler warnings for the project's own code, as an INTERFACE target.
add_library(yearcal_warnings INTERFACE)

if(MSVC)
  target_compile_options(yearcal_warnings INTERFACE /W4 /permissive-)
  if(YEARCAL_WERROR)
    target_compile_options(yearcal_warnings INTERFACE /WX)
  endif()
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
    target_compile_options(yearcal_warnings INTERFACE
      -Wduplicated-cond -Wduplicated-branches -Wlogical-op -Wuseless-cast)
  endif()
  if(YEARCAL_WERROR)
    target_compile_options(yearcal_warnings INTERFACE -Werror)
  endif()
endif()
