#!/bin/sh
# check_build.sh CASE SOURCE_DIR CXX CMAKE CTEST JOBS: configures the project
# in a new folder the way a user or packager might, builds what the case is
# about (the program alone, or nothing) with JOBS jobs, and checks the
# outcome.
#   no-gtest    GoogleTest absent: configuring says so, and ctest fails naming
#               libgtest-dev (configured only: nothing the program builds
#               comes from GoogleTest)
#   no-static   no static C or C++ libraries: the program's link is dynamic
#   ci-env      CI=true alone: no -Werror, and the program's link is static
#               exactly where a static C++ program can be linked
#               (these two configured only: the link command says it)
#   no-gzip     no gzip: the plain install, which compresses nothing, is
#               whole; the Debian package says that it needs gzip
#   subproject  under a parent project: its build type, doc folder and
#               packages are left alone
#   fuzz-off    YEARCAL_FUZZ on, then off again: the folder's compile and
#               link commands and its YEARCAL_ options are those of a new
#               folder configured with it off (configured only; with clang,
#               the suite's compiler or else clang++ on PATH)
set -eu
case_name=$1 source_dir=$2 cxx=$3 cmake=$4 ctest=$5 jobs=$6
golden=$source_dir/tests/golden/year2024.txt
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build=$work/build
program=$build/yearcal

fail() { echo "check_build $case_name: $*" >&2; exit 1; }

# Makefiles whatever the caller's default, so that the link command is in
# the file that link_command reads.
configure() {
  "$cmake" -G "Unix Makefiles" -S "$source_dir" -B "$build" -DCMAKE_CXX_COMPILER="$cxx" "$@" \
    >"$work/configure.log" 2>&1 ||
    { cat "$work/configure.log"; fail "configuring failed"; }
}

# For the cases that are not about them: no static-link probes and no
# hardening flags to try, which are most of what configuring costs.
# no_probes COMMAND...: runs COMMAND with the options that leave them out.
no_probes() { "$@" -DYEARCAL_STATIC=OFF -DYEARCAL_HARDENING=OFF; }

# For the cases that build the program only to install or package it: its
# sources compiled as one, which takes half the time of one at a time.
# quick_build COMMAND...: runs COMMAND with the option for it.
quick_build() { "$@" -DCMAKE_UNITY_BUILD=ON; }

build_and_run() {
  "$cmake" --build "$build" -j "$jobs" "$@" >"$work/build.log" 2>&1 ||
    { cat "$work/build.log"; fail "building failed"; }
  printf '2024\n' | "$program" | cmp - "$golden" || fail "the program does not print 2024 right"
}

install_to() {
  "$cmake" --install "$build" --prefix "$1" >"$work/install.log" 2>&1 ||
    { cat "$work/install.log"; fail "installing failed"; }
  # Debian's own files, and the compressed man page, belong in the Debian
  # package alone.
  for debian in share/lintian share/doc/yearcal/copyright share/doc/yearcal/changelog.gz \
                share/man/man1/yearcal.1.gz; do
    [ ! -e "$1/$debian" ] || fail "a plain install lays down $debian"
  done
}

# The command that links the program, as configuring wrote it, and whether
# it asks for a static program.
link_command() { cat "$build/CMakeFiles/yearcal.dir/link.txt"; }
links_static() { link_command | tr -s ' ' '\n' | grep -Eqx -- '-static(-pie)?'; }

# Whether the compiler links a static C++ program here, tried apart from
# the project's own probe.
static_links() {
  printf '#include <string>\nint main(int argc, char**) { return std::string(argc, 0).size() > 9; }\n' \
    >"$work/static.cpp"
  "$cxx" -static "$work/static.cpp" -o "$work/static" >/dev/null 2>&1
}

case $case_name in
  no-gtest)
    no_probes configure -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
    grep -q 'tests skipped: GoogleTest not found.*libgtest-dev' "$work/configure.log" ||
      { cat "$work/configure.log"; fail "no message naming libgtest-dev"; }
    if "$ctest" --test-dir "$build" --output-on-failure >"$work/ctest.log" 2>&1; then
      cat "$work/ctest.log"; fail "ctest passes with no tests built"
    fi
    grep -q 'libgtest-dev' "$work/ctest.log" || { cat "$work/ctest.log"; fail "ctest does not name libgtest-dev"; }
    ;;
  no-static)
    # A compiler that refuses -static, as where libc.a is not installed.
    case $cxx in
      */cxx-without-static) ;;  # the suite's own compiler refuses already
      *) YEARCAL_REAL_CXX=$cxx && export YEARCAL_REAL_CXX ;;
    esac
    cxx=$source_dir/tests/build/cxx-without-static
    configure -DYEARCAL_TESTS=OFF
    grep -q 'yearcal: linked dynamically: this toolchain cannot link a static' "$work/configure.log" ||
      { cat "$work/configure.log"; fail "no message saying why the link is dynamic"; }
    # The compiler refuses -static, so a link command with it would fail.
    ! links_static || fail "the link asks for -static: $(link_command)"
    ;;
  ci-env)
    CI=true configure
    ! grep -Eq '^CMAKE_COMPILE_WARNING_AS_ERROR(:[A-Z]+)?=(ON|1|TRUE|YES)$' "$build/CMakeCache.txt" ||
      fail "CMAKE_COMPILE_WARNING_AS_ERROR is on"
    # The word alone: a builder's own -Werror=format-security is theirs.
    ! grep -qE -- '(^|[[:space:]"])-Werror([[:space:]"]|$)' "$build/compile_commands.json" ||
      fail "-Werror is in the compile commands"
    if static_links; then
      grep -Eq '^YEARCAL_STATIC_(PIE|LINK)_WORKS:INTERNAL=1$' "$build/CMakeCache.txt" ||
        fail "the static probe failed, though a static C++ program links here"
      links_static || fail "the link is not static, though static linking works here: $(link_command)"
    else
      ! links_static || fail "the link is static, though no static C++ program links here"
    fi
    ;;
  no-gzip)
    # PATH with every program of the system but gzip, and CMake's own list
    # of system folders left out of its search.
    sh "$source_dir/tests/build/bin-without" gzip "$work/bin"
    PATH=$work/bin quick_build no_probes configure -DYEARCAL_TESTS=OFF \
      -DCMAKE_BUILD_TYPE=None -DCMAKE_FIND_USE_CMAKE_SYSTEM_PATH=OFF
    PATH=$work/bin build_and_run --target yearcal
    # A plain install compresses nothing.
    PATH=$work/bin install_to "$work/stage"
    for f in bin/yearcal share/man/man1/yearcal.1 share/doc/yearcal/README.md \
             share/doc/yearcal/NEWS.md share/doc/yearcal/LICENSE; do
      [ -f "$work/stage/$f" ] || fail "the install lacks $f"
    done
    # The Debian package compresses its man page and changelog, and says so.
    if PATH=$work/bin "$cmake" --build "$build" --target deb >"$work/deb.log" 2>&1; then
      fail "a Debian package was made without gzip"
    fi
    grep -q 'the Debian package needs gzip' "$work/deb.log" ||
      { cat "$work/deb.log"; fail "the target deb does not say that it needs gzip"; }
    ;;
  subproject)
    quick_build no_probes "$cmake" -S "$source_dir/tests/build/parent" -B "$build" \
      -DCMAKE_CXX_COMPILER="$cxx" -DYEARCAL_SOURCE="$source_dir" >"$work/configure.log" 2>&1 ||
      { cat "$work/configure.log"; fail "configuring the parent failed"; }
    grep -q '^CMAKE_BUILD_TYPE:STRING=$' "$build/CMakeCache.txt" ||
      fail "the parent's build type is set: $(grep '^CMAKE_BUILD_TYPE' "$build/CMakeCache.txt")"
    grep -q 'set(CPACK_PACKAGE_NAME "parent")' "$build/CPackConfig.cmake" ||
      fail "the parent's CPackConfig.cmake is not the parent's"
    grep -q 'set(CPACK_PACKAGE_VERSION "7.0.0")' "$build/CPackConfig.cmake" ||
      fail "the parent's package version is not the parent's"
    program=$build/yearcal/yearcal
    build_and_run
    install_to "$work/stage"
    for f in bin/yearcal bin/parent_tool share/doc/yearcal/README.md; do
      [ -f "$work/stage/$f" ] || fail "the install lacks $f"
    done
    [ ! -e "$work/stage/share/doc/parent" ] || fail "yearcal's docs went into the parent's doc folder"
    ;;
  fuzz-off)
    case ${cxx##*/} in
      clang++*) ;;
      *) cxx=$(command -v clang++) || { echo "skipped: the fuzzing build needs clang++"; exit 0; } ;;
    esac
    # What each folder's commands and options say, its own path taken out.
    commands() {
      for f in compile_commands.json CMakeFiles/yearcal.dir/link.txt; do
        sed "s|$1|BUILD|g" "$1/$f"
      done
      # The options; the probes' results are facts of the compiler, kept
      # whatever asked for them.
      grep -v ':INTERNAL=' "$1/CMakeCache.txt" | grep '^YEARCAL_'
    }
    # The new folder is configured meanwhile.
    "$cmake" -G "Unix Makefiles" -S "$source_dir" -B "$work/fresh" -DCMAKE_CXX_COMPILER="$cxx" \
      -DYEARCAL_TESTS=OFF >"$work/fresh.log" 2>&1 &
    fresh=$!
    trap 'kill "$fresh" 2>/dev/null || true; wait "$fresh" || true; rm -rf "$work"' EXIT
    configure -DYEARCAL_TESTS=OFF -DYEARCAL_FUZZ=ON
    configure -DYEARCAL_FUZZ=OFF
    status=0
    wait "$fresh" || status=$?
    trap 'rm -rf "$work"' EXIT
    [ "$status" -eq 0 ] || { cat "$work/fresh.log"; fail "configuring the new folder failed"; }
    commands "$build" >"$work/again.txt"
    commands "$work/fresh" >"$work/fresh.txt"
    diff -u "$work/fresh.txt" "$work/again.txt" ||
      fail "configured again with YEARCAL_FUZZ off, the folder differs from a new one (above)"
    ;;
  *)
    fail "unknown case"
    ;;
esac
echo "check_build $case_name: passed"
