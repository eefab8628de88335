#!/bin/sh
# check_fortify.sh SOURCE_DIR CXX CMAKE: _FORTIFY_SOURCE is the project's to
# add only where the builder's flags name none, and only in an optimised
# build: each configuration is made in a new folder, without building, and
# its compile commands are read.
set -eu
source_dir=$1 cxx=$2 cmake=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# expect NAME PATTERN present|absent CXXFLAGS CMAKE_ARGS...
expect() {
  name=$1 pattern=$2 want=$3 cxxflags=$4
  shift 4
  build=$work/$name
  CXXFLAGS=$cxxflags "$cmake" -S "$source_dir" -B "$build" -DCMAKE_CXX_COMPILER="$cxx" -DYEARCAL_TESTS=OFF "$@" \
    >"$work/$name.log" 2>&1 || { cat "$work/$name.log"; echo "check_fortify $name: configuring failed"; exit 1; }
  found=absent
  ! grep -q -- "$pattern" "$build/compile_commands.json" || found=present
  if [ "$found" = "$want" ]; then
    echo "check_fortify $name: '$pattern' $want"
  else
    echo "check_fortify $name: FAIL: '$pattern' $found, expected $want" >&2
    failures=$((failures + 1))
  fi
}

expect release '-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=3' present '' -DCMAKE_BUILD_TYPE=Release
# A distribution's own level stands, and is not defined over.
expect builder '_FORTIFY_SOURCE=3' absent '-O2 -D_FORTIFY_SOURCE=2' -DCMAKE_BUILD_TYPE=Release
expect release-flags '_FORTIFY_SOURCE=3' absent '' -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_FLAGS_RELEASE='-O2 -D_FORTIFY_SOURCE=1'
expect debug '_FORTIFY_SOURCE' absent '' -DCMAKE_BUILD_TYPE=Debug
[ "$failures" -eq 0 ]
