#!/usr/bin/env bash
# distros.sh [rpm] [arch]: the Fedora and the Arch package (default both),
# built on Debian from the source release with the recipes in it,
# packaging/rpm/yearcal.recipe and packaging/arch/PKGBUILD, as their packagers
# build them. Then each package is checked: its %check or check() ran the
# README's test set and passed; it holds the program, the man page
# compressed, the user's docs and the licence once, and nothing else; its
# program is linked dynamically and prints a year as the golden file has
# it; its homepage comes from the variable at the top of its recipe; and
# lint finds no error: rpmlint, every warning of which docs/building.md
# lists, and for Arch the checks that namcap would make of the program.
#
# Debian's rpm and makepkg differ from Fedora's and Arch's, and the recipes
# know nothing of that: what they lack, this script gives them in files of
# its own. For rpmbuild, a macros file with Fedora's CMake macros, its flags
# (tests/build/flags/fedora.sh), its documentation folders, its debuginfo
# packages and a man page compression that runs (Debian's brp-compress needs
# bash); for rpmlint, Fedora's settings; for makepkg, Arch's makepkg.conf
# (its flags, tests/build/flags/arch.sh, and OPTIONS). Both build with
# --nodeps, since Debian's rpm and pacman know none of the build
# dependencies; makepkg runs as nobody when this runs as root, since it
# refuses root.
#
# Run from a checkout with everything committed (the source release is made
# from the commit). Builds take CMAKE_BUILD_PARALLEL_LEVEL jobs (default:
# the number of processors). It installs nothing: where a tool is missing
# it says which, and the Debian package that brings it.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
formats=("$@")
((${#formats[@]})) || formats=(rpm arch)

fail() { echo "distros: $*" >&2; exit 1; }

# TOOL:PACKAGE for each format, and for both the suite's own.
needs=(cmake:cmake g++:g++ python3:python3 /usr/include/gtest/gtest.h:libgtest-dev)
for format in "${formats[@]}"; do
  case $format in
    rpm) needs+=(rpmbuild:rpm rpmspec:rpm rpm2cpio:rpm cpio:cpio rpmlint:rpmlint eu-strip:elfutils) ;;
    arch) needs+=(makepkg:makepkg pacman:pacman-package-manager bsdtar:libarchive-tools
                  fakeroot:fakeroot zstd:zstd setpriv:util-linux) ;;
    *) fail "usage: scripts/distros.sh [rpm] [arch]" ;;
  esac
done
missing=() packages=()
for need in "${needs[@]}"; do
  tool=${need%%:*} package=${need#*:}
  # A path names a file (a header), a name a command.
  if ! command -v "$tool" >/dev/null && [[ $tool != /* || ! -e $tool ]]; then
    missing+=("$tool")
    [[ " ${packages[*]} " == *" $package "* ]] || packages+=("$package")
  fi
done
((${#missing[@]} == 0)) ||
  fail "missing ${missing[*]}; on Debian: apt-get install -y ${packages[*]}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A failed build's log, in part: what a packager would read first.
show_log() { tail -n 60 "$1" | sed 's/^/  /'; }

echo "== the source release"
bash scripts/release.sh --source-only "$work/dist" >"$work/release.log" 2>&1 ||
  { cat "$work/release.log"; fail "release.sh --source-only"; }
tarball=$(cd "$work/dist" && ls yearcal-*.tar.gz)
name=${tarball%.tar.gz}
version=${name#yearcal-}
mkdir "$work/src"
tar -xzf "$work/dist/$tarball" -C "$work/src"
src=$work/src/$name
# The versions agree in the release, recipes included.
[[ $(bash "$src/scripts/version.sh") == "$version "* ]] || fail "the versions of $tarball disagree"
golden=$src/tests/golden/year2024.txt

# The README's test set: the options of its ctest that choose tests.
selection() {
  { grep -oE -- '(^| )-(L|LE|R|E|-label-regex|-label-exclude|-tests-regex|-exclude-regex)( +|=)[^ ]+' ||
    true; } | sed -E 's/^ //; s/ +/ /' | LC_ALL=C sort | tr '\n' ' '
}
readme_tests=$(grep -m1 -E '^cmake .*ctest ' "$src/README.md" | sed 's/.*ctest //' | selection)

# the_files ROOT EXPECTED...: ROOT holds the files EXPECTED, and no other.
the_files() {
  local root=$1 files
  shift
  files=$(cd "$root" && find . -type f | sed 's|^\./||' | LC_ALL=C sort | tr '\n' ' ')
  [[ $files == "$* " ]] || fail "the package holds: $files"$'\n'"  expected:         $* "
  echo "the package holds: $files"
}
# The user's docs, as the plain install lays them down, with LICENSE left out.
doc=usr/share/doc/yearcal
docs=("$doc/NEWS.md" "$doc/README.md" "$doc/docs/input.md" "$doc/docs/terminal.md")

# the_program ROOT: the packaged program, run from ROOT, prints 2024 as the
# golden file has it; its man page is compressed; and it is linked
# dynamically, as the recipes ask, and hardened as the build makes it. (A
# static one passes the rest here, and Arch's check of depends finds no
# library to look for.)
the_program() {
  printf '2024\n' | "$1/usr/bin/yearcal" | cmp - "$golden" ||
    fail "the packaged program does not print 2024 as tests/golden/year2024.txt has it"
  gzip -t "$1/usr/share/man/man1/yearcal.1.gz" || fail "the man page is not compressed with gzip"
  [[ $(readelf -lW "$1/usr/bin/yearcal") == *'Requesting program interpreter'* ]] ||
    fail "the packaged program is linked statically: its recipe must give -DYEARCAL_STATIC=OFF"
  sh "$src/tests/build/check_program.sh" "$1/usr/bin/yearcal" pie relro now >/dev/null ||
    fail "the packaged program is not a PIE with full RELRO"
  echo "the packaged program prints 2024 as expected; linked dynamically, a PIE with full RELRO"
}

# tests_ran LOG RECIPE LINE: the recipe's ctest line chooses the README's
# tests, and the log shows them all passed.
tests_ran() {
  local chosen
  chosen=$(selection <<<"$3")
  [[ $chosen == "$readme_tests" ]] ||
    fail "$2 runs the tests '$chosen', the README's test command '$readme_tests'"
  grep -E '^[0-9]+% tests passed, 0 tests failed out of [0-9]+' "$1" ||
    fail "no passing test summary in the log of $2"
}

rpm_package() {
  echo "== the RPM"
  local top=$work/rpm folder suffix recipe
  mkdir -p "$top"
  # rpmlint, like Fedora's tools, knows a recipe by its name: the package's,
  # with the suffix that rpm's folder for recipes (%_specdir) is named
  # after. The copy that is built and linted is named so.
  folder=$(rpm --define "_topdir $top" --eval '%{_specdir}')
  suffix=${folder##*/}
  suffix=${suffix,,}
  recipe=$folder/yearcal.${suffix%s}
  mkdir -p "$folder"
  cp "$src/packaging/rpm/yearcal.recipe" "$recipe"
  # What Fedora's redhat-rpm-config and cmake-rpm-macros define, and
  # Debian's rpm lacks. The flags are the file's; the macros as Fedora's.
  (
    # shellcheck source=tests/build/flags/fedora.sh
    . "$src/tests/build/flags/fedora.sh"
    cat <<EOF
%optflags $CXXFLAGS
%build_ldflags $LDFLAGS
%_docdir_fmt %%{NAME}
%_pkgdocdir %{_docdir}/%{name}
%valgrind_arches %{ix86} x86_64 ppc ppc64 ppc64le s390x armv7hl aarch64
%__brp_compress bash %{_rpmconfigdir}/brp-compress %{?_prefix}
%_enable_debug_packages 1
%install %{?_enable_debug_packages:%{?buildsubdir:%{debug_package}}}\\
%%install\\
%{nil}
%__cmake /usr/bin/cmake
%__ctest /usr/bin/ctest
%_vpath_srcdir .
%_vpath_builddir %{_vendor}-%{_target_os}-build
%__cmake_builddir %{!?__cmake_in_source_build:%{_vpath_builddir}}%{?__cmake_in_source_build:.}
%_cmake_lib_suffix64 -DLIB_SUFFIX=64
%cmake \\
  %{set_build_flags} \\
  %__cmake \\\\\\
        %{!?__cmake_in_source_build:-S "%{_vpath_srcdir}"} \\\\\\
        %{!?__cmake_in_source_build:-B "%{__cmake_builddir}"} \\\\\\
        -DCMAKE_C_FLAGS_RELEASE:STRING="-DNDEBUG" \\\\\\
        -DCMAKE_CXX_FLAGS_RELEASE:STRING="-DNDEBUG" \\\\\\
        -DCMAKE_Fortran_FLAGS_RELEASE:STRING="-DNDEBUG" \\\\\\
        -DCMAKE_VERBOSE_MAKEFILE:BOOL=ON \\\\\\
        -DCMAKE_INSTALL_DO_STRIP:BOOL=OFF \\\\\\
        -DCMAKE_INSTALL_PREFIX:PATH=%{_prefix} \\\\\\
        -DINCLUDE_INSTALL_DIR:PATH=%{_includedir} \\\\\\
        -DLIB_INSTALL_DIR:PATH=%{_libdir} \\\\\\
        -DSYSCONF_INSTALL_DIR:PATH=%{_sysconfdir} \\\\\\
        -DSHARE_INSTALL_PREFIX:PATH=%{_datadir} \\\\\\
%if "%{?_lib}" == "lib64" \\
        %{?_cmake_lib_suffix64} \\\\\\
%endif \\
        -DBUILD_SHARED_LIBS:BOOL=ON
%cmake_build \\
  %__cmake --build "%{__cmake_builddir}" %{?_smp_mflags} --verbose
%cmake_install \\
  DESTDIR="%{buildroot}" %__cmake --install "%{__cmake_builddir}"
%ctest(-) \\
  cd "%{__cmake_builddir}" \\
  %__ctest --output-on-failure --force-new-ctest-process %{?_smp_mflags} %{**} \\
  cd -
EOF
  ) >"$top/macros.fedora"
  # Fedora's settings of rpmlint: gzip for man pages, the licences it
  # knows, and the tags it leaves out for what its build system does.
  cat >"$top/rpmlint.toml" <<'EOF'
CompressExtension = "gz"
ValidLicenses = ["MIT"]
BadnessThreshold = -1
Filters = [" no-signature", " no-packager-tag", " no-group-tag", " no-buildroot-tag"]
EOF
  local rpmbuild=(rpmbuild --nodeps --load "$top/macros.fedora" --define "_topdir $top"
                  --define "_sourcedir $work/dist" --define "_smp_build_ncpus $jobs")
  "${rpmbuild[@]}" -ba "$recipe" >"$top/build.log" 2>&1 || { show_log "$top/build.log"; fail "rpmbuild"; }
  tests_ran "$top/build.log" "the RPM recipe's %check" "$(grep -E '^%ctest' "$recipe")"
  local machine rpm srpm
  machine=$(uname -m)
  rpm=$top/RPMS/$machine/yearcal-$version-1.$machine.rpm
  srpm=$(ls "$top"/SRPMS/yearcal-"$version"-1.src.rpm)
  [[ -f $rpm ]] || fail "no $rpm; rpmbuild made: $(cd "$top" && ls RPMS/*/)"

  mkdir "$top/root"
  (cd "$top/root" && rpm2cpio "$rpm" | cpio -idm --quiet)
  # The build-id links that rpm adds beside the files are links, not files.
  the_files "$top/root" usr/bin/yearcal "${docs[@]}" usr/share/licenses/yearcal/LICENSE \
    usr/share/man/man1/yearcal.1.gz
  the_program "$top/root"

  # No URL without a homepage; with one at the top of the RPM recipe, that one.
  [[ $(rpm -qp --qf '%{url}' "$rpm") == '(none)' ]] || fail "a URL without a homepage"
  sed 's|^%global homepage .*|%global homepage https://yearcal.test/home|' "$recipe" >"$top/with-homepage.recipe"
  [[ $(rpmspec -q --srpm --qf '%{url}' --load "$top/macros.fedora" "$top/with-homepage.recipe") == \
     https://yearcal.test/home ]] || fail "the RPM recipe's URL is not its homepage"
  echo "no URL without a homepage; the homepage at the top of the RPM recipe as its URL"

  echo "== rpmlint"
  local lint
  lint=$(rpmlint -c "$top/rpmlint.toml" "$rpm" "$srpm" "$recipe" 2>&1) || true
  grep -E ': [EW]: |errors,' <<<"$lint" || true
  grep -qE ' 0 errors, ' <<<"$lint" || fail "rpmlint finds errors"
  # The recipe linted too, alone and in the source package.
  [[ $lint == *" 2 packages and 1 specfiles checked;"* ]] || fail "rpmlint did not read the recipe"
  local tag
  while read -r tag; do
    grep -qF -- "\`$tag\`" "$src/docs/building.md" ||
      fail "rpmlint warns $tag, which docs/building.md does not list"
  done < <(grep -oE ': W: [a-z0-9-]+' <<<"$lint" | sed 's/: W: //' | sort -u)
  echo "rpmlint: no errors; each warning listed in docs/building.md"
}

arch_package() {
  echo "== the Arch package"
  local top=$work/arch
  mkdir -p "$top"
  cp "$src/packaging/arch/PKGBUILD" "$work/dist/$tarball" "$top/"
  # Arch's makepkg.conf (pacman 6.1). The file's flags are the build's,
  # debug and lto included, which makepkg adds itself.
  (
    # shellcheck source=tests/build/flags/arch.sh
    . "$src/tests/build/flags/arch.sh"
    [[ $CXXFLAGS == *" -g -flto=auto" && $LDFLAGS == *" -flto=auto" ]] ||
      fail "tests/build/flags/arch.sh's flags do not end in the debug and lto options' flags"
    cat <<EOF
CARCH="$(uname -m)"
CHOST="$(uname -m)-pc-linux-gnu"
CFLAGS="${CXXFLAGS% -g -flto=auto}"
CXXFLAGS="\$CFLAGS"
LDFLAGS="${LDFLAGS% -flto=auto}"
LTOFLAGS="-flto=auto"
MAKEFLAGS="-j$jobs"
DEBUG_CFLAGS="-g"
DEBUG_CXXFLAGS="\$DEBUG_CFLAGS"
BUILDENV=(!distcc color !ccache check !sign)
OPTIONS=(strip docs !libtool !staticlibs emptydirs zipman purge debug lto)
INTEGRITY_CHECK=(sha256)
STRIP_BINARIES="--strip-all"
STRIP_SHARED="--strip-unneeded"
STRIP_STATIC="--strip-debug"
MAN_DIRS=({usr{,/local}{,/share},opt/*}/{man,info})
DOC_DIRS=(usr/{,local/}{,share/}{doc,gtk-doc} opt/*/{doc,gtk-doc})
PURGE_TARGETS=(usr/{,share}/info/dir .packlist *.pod)
DBGSRCDIR="/usr/src/debug"
COMPRESSGZ=(gzip -c -f -n)
COMPRESSZST=(zstd -c -T0 --ultra -20 -)
PKGEXT='.pkg.tar.zst'
SRCEXT='.src.tar.gz'
EOF
  ) >"$top/makepkg.conf"
  # makepkg refuses root: as root, it runs as nobody, in a tree of its own.
  local as=()
  if ((EUID == 0)); then
    chown -R nobody:nogroup "$top"
    chmod 755 "$work"
    as=(setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME=/nonexistent)
  fi
  run_makepkg() { (cd "$top" && "${as[@]}" makepkg --config "$top/makepkg.conf" "$@"); }

  # The tarball's checksum, which the recipe in it cannot hold.
  local sums
  sums=$(run_makepkg -g 2>/dev/null) || fail "makepkg -g"
  [[ $sums == "sha256sums=('"*"')" ]] || fail "makepkg -g gave: $sums"
  sed -i "s|^sha256sums=.*|$sums|" "$top/PKGBUILD"
  run_makepkg --nodeps --noconfirm >"$top/build.log" 2>&1 || { show_log "$top/build.log"; fail "makepkg"; }
  tests_ran "$top/build.log" "the PKGBUILD's check()" "$(grep -E '(^| )ctest ' "$top/PKGBUILD")"
  local package
  package=$top/yearcal-$version-1-$(uname -m).pkg.tar.zst
  [[ -f $package ]] || fail "no $package; makepkg made: $(cd "$top" && ls ./*.pkg.tar.*)"

  mkdir "$top/root"
  bsdtar -xf "$package" -C "$top/root"
  bsdtar -xOf "$package" .PKGINFO >"$top/PKGINFO"
  rm "$top/root"/.PKGINFO "$top/root"/.BUILDINFO "$top/root"/.MTREE
  the_files "$top/root" usr/bin/yearcal "${docs[@]}" usr/share/licenses/yearcal/LICENSE \
    usr/share/man/man1/yearcal.1.gz
  the_program "$top/root"
  # What namcap would read in .PKGINFO: the licence, and the libraries that
  # the program links to (libstdc++ for _GLIBCXX_ASSERTIONS) in depends.
  grep -qx 'license = MIT' "$top/PKGINFO" || fail "the package's licence is not MIT"
  local needed
  for needed in $(readelf -d "$top/root/usr/bin/yearcal" | sed -nE 's/.*\(NEEDED\).*\[(.*)\]/\1/p'); do
    case $needed in
      libc.so.*|libm.so.*|ld-linux*) grep -qx 'depend = glibc' "$top/PKGINFO" ;;
      libstdc++.so.*|libgcc_s.so.*) grep -qx 'depend = gcc-libs' "$top/PKGINFO" ;;
      *) false ;;
    esac || fail "the program needs $needed, which no entry of depends brings"
  done
  echo "licence MIT; depends brings every library the program needs"

  # No url without a homepage; with one at the top of the PKGBUILD, that one.
  ! grep -qE '^url = .' "$top/PKGINFO" || fail "a url without a homepage"
  sed -i "s|^url=.*|url='https://yearcal.test/home'|" "$top/PKGBUILD"
  [[ $(run_makepkg --printsrcinfo) == *$'\n\turl = https://yearcal.test/home\n'* ]] ||
    fail "the PKGBUILD's url is not its homepage"
  echo "no url without a homepage; the homepage at the top of the PKGBUILD as its url"
}

for format in "${formats[@]}"; do
  "${format}_package"
done
echo "distros: passed"
