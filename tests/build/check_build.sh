#!/bin/sh
# check_build.sh CASE SOURCE_DIR CXX: configures and builds the project in a
# new folder the way a user or packager might, and checks the outcome.
#   no-gtest   GoogleTest absent: configuring says so, the program builds and runs
#   no-static  no static C or C++ libraries: the program is linked dynamically
#   ci-env     CI=true alone: no -Werror, and the default link is static
set -eu
case_name=$1 source_dir=$2 cxx=$3
golden=$source_dir/tests/golden/year2024.txt
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build=$work/build

fail() { echo "check_build $case_name: $*" >&2; exit 1; }

configure() {
  cmake -S "$source_dir" -B "$build" -DCMAKE_CXX_COMPILER="$cxx" "$@" >"$work/configure.log" 2>&1 ||
    { cat "$work/configure.log"; fail "configuring failed"; }
}

build_and_run() {
  cmake --build "$build" -j 4 "$@" >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "building failed"; }
  printf '2024\n' | "$build/yearcal" | cmp - "$golden" || fail "the program does not print 2024 right"
}

# readelf -l lists an INTERP segment only in a dynamically linked program.
is_dynamic() { readelf -l "$build/yearcal" | grep -q INTERP; }

case $case_name in
  no-gtest)
    configure -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
    grep -q 'tests skipped: GoogleTest not found.*libgtest-dev' "$work/configure.log" ||
      { cat "$work/configure.log"; fail "no message naming libgtest-dev"; }
    build_and_run
    ;;
  no-static)
    # A compiler driver that cannot link -static, as where libc.a is not installed.
    cat >"$work/c++" <<WRAPPER
#!/bin/sh
for arg in "\$@"; do
  if [ "\$arg" = -static ]; then echo "ld: cannot find -lc" >&2; exit 1; fi
done
exec "$cxx" "\$@"
WRAPPER
    chmod +x "$work/c++"
    cxx=$work/c++
    configure
    grep -q 'yearcal: linked dynamically: this toolchain cannot link a static' "$work/configure.log" ||
      { cat "$work/configure.log"; fail "no message saying why the link is dynamic"; }
    build_and_run --target yearcal
    is_dynamic || fail "the program is not linked dynamically"
    ;;
  ci-env)
    CI=true configure
    grep -q '^YEARCAL_WERROR:BOOL=OFF$' "$build/CMakeCache.txt" || fail "YEARCAL_WERROR is on"
    ! grep -q -- '-Werror' "$build/compile_commands.json" || fail "-Werror is in the compile commands"
    build_and_run --target yearcal
    ! is_dynamic || fail "the default program is not static where static linking works"
    ;;
  *)
    fail "unknown case"
    ;;
esac
echo "check_build $case_name: passed"
