#!/bin/sh
# check_fortify.sh SOURCE_DIR CXX CMAKE: _FORTIFY_SOURCE is the project's to
# add only where the builder's flags name none, and only in an optimised
# build: one folder is configured, without building, with the builder's
# flags of each case in turn (as a new folder would be, but without finding
# the compiler again), and its compile commands are read each time.
set -eu
source_dir=$1 cxx=$2 cmake=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

build=$work/build

# expect NAME PATTERN present|absent CXXFLAGS BUILD_TYPE [RELEASE_FLAGS]
expect() {
  name=$1 pattern=$2 want=$3 cxxflags=$4 type=$5 release_flags=${6:-}
  # The builder's flags come in as CXXFLAGS do in a new folder: they become
  # CMAKE_CXX_FLAGS. Release's own flags are CMake's unless a case names them.
  set -- -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_BUILD_TYPE="$type"
  if [ -n "$release_flags" ]; then
    set -- "$@" -DCMAKE_CXX_FLAGS_RELEASE="$release_flags"
  elif [ -f "$build/CMakeCache.txt" ]; then
    set -- "$@" -UCMAKE_CXX_FLAGS_RELEASE
  fi
  "$cmake" -S "$source_dir" -B "$build" -DCMAKE_CXX_COMPILER="$cxx" -DYEARCAL_TESTS=OFF \
    -DYEARCAL_STATIC=OFF "$@" >"$work/$name.log" 2>&1 ||
    { cat "$work/$name.log"; echo "check_fortify $name: configuring failed"; exit 1; }
  found=absent
  ! grep -q -- "$pattern" "$build/compile_commands.json" || found=present
  if [ "$found" = "$want" ]; then
    echo "check_fortify $name: '$pattern' $want"
  else
    echo "check_fortify $name: FAIL: '$pattern' $found, expected $want" >&2
    failures=$((failures + 1))
  fi
}

expect release '-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=3' present '' Release
# A distribution's own level stands, and is not defined over.
expect builder '_FORTIFY_SOURCE=3' absent '-O2 -D_FORTIFY_SOURCE=2' Release
expect release-flags '_FORTIFY_SOURCE=3' absent '' Release '-O2 -D_FORTIFY_SOURCE=1'
expect debug '_FORTIFY_SOURCE' absent '' Debug
# And back: nothing of an earlier case stays behind.
expect release-again '-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=3' present '' Release
[ "$failures" -eq 0 ]
