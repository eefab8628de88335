# Cross-compiling for macOS with zig's clang and the macOS headers and
# library stubs that zig bundles; scripts/macos.sh installs the zig that
# tools/zig/ pins and builds both architectures:
#   cmake -S . -B build-macos-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/macos-zig.cmake \
#         -DYEARCAL_ZIG=/path/to/zig -DYEARCAL_MACOS_ARCH=arm64
# The program alone: the tests would need a Mac to run on.
# Without YEARCAL_ZIG, CMakeLists.txt stops before this file is read.
# try_compile reads this file again, and needs both variables too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES YEARCAL_ZIG YEARCAL_MACOS_ARCH)

# Apple's names for the architectures, and zig's; macOS 11 is the oldest
# whose headers zig bundles.
if(YEARCAL_MACOS_ARCH STREQUAL "arm64")
  set(zig_target aarch64-macos.11.0)
elseif(YEARCAL_MACOS_ARCH STREQUAL "x86_64")
  set(zig_target x86_64-macos.11.0)
else()
  message(FATAL_ERROR "macos-zig.cmake: YEARCAL_MACOS_ARCH is x86_64 or arm64, not ${YEARCAL_MACOS_ARCH}")
endif()
set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_PROCESSOR ${YEARCAL_MACOS_ARCH})

set(CMAKE_CXX_COMPILER ${CMAKE_CURRENT_LIST_DIR}/zig-c++.sh ${YEARCAL_ZIG} ${zig_target})
# zig's archiver writes the index that its Mach-O linker reads.
set(CMAKE_AR ${YEARCAL_ZIG})
set(CMAKE_CXX_ARCHIVE_CREATE "<CMAKE_AR> ar qc <TARGET> <LINK_FLAGS> <OBJECTS>")
set(CMAKE_CXX_ARCHIVE_APPEND "<CMAKE_AR> ar q <TARGET> <LINK_FLAGS> <OBJECTS>")
set(CMAKE_CXX_ARCHIVE_FINISH "<CMAKE_AR> ranlib <TARGET>")
