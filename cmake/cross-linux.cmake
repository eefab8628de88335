# Cross-compiling for Linux on another architecture with Debian's cross
# compilers (g++-aarch64-linux-gnu, g++-arm-linux-gnueabihf, ...), the tests
# run under qemu-user (qemu-user-static) where it is installed:
#   cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/cross-linux.cmake \
#         -DYEARCAL_CROSS=aarch64-linux-gnu
if(NOT YEARCAL_CROSS)
  message(FATAL_ERROR "cross-linux.cmake needs -DYEARCAL_CROSS=<target triple>, "
                      "e.g. aarch64-linux-gnu")
endif()
# try_compile reads this file again, and needs the triple too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES YEARCAL_CROSS)

set(CMAKE_SYSTEM_NAME Linux)
# The triple's first word: aarch64, arm, s390x; also qemu's name for it.
string(REGEX MATCH "^[^-]+" CMAKE_SYSTEM_PROCESSOR "${YEARCAL_CROSS}")
set(CMAKE_C_COMPILER ${YEARCAL_CROSS}-gcc)
set(CMAKE_CXX_COMPILER ${YEARCAL_CROSS}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${YEARCAL_CROSS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Lets CTest start the target's programs, with the target's shared libraries.
find_program(cross_qemu qemu-${CMAKE_SYSTEM_PROCESSOR}-static)
if(cross_qemu)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${cross_qemu} -L /usr/${YEARCAL_CROSS})
endif()
