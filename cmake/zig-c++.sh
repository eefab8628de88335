#!/bin/sh
# zig-c++.sh ZIG TARGET ARG...: zig's clang for TARGET, as CMake's C++
# compiler (cmake/macos-zig.cmake). zig's linker refuses -v, which CMake
# passes when it asks the compiler about itself: left out.
zig=$1 target=$2
shift 2
for arg; do
  shift
  [ "$arg" = -Wl,-v ] || set -- "$@" "$arg"
done
exec "$zig" c++ -target "$target" "$@"
