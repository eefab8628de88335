#!/usr/bin/env bash
# release.sh [--source-only] [OUTDIR]: makes the release files of the
# checked-out commit in OUTDIR (default dist/ at the top of the repository,
# emptied first):
#
#   yearcal-<version>.tar.gz         the source release (committed files only)
#   yearcal_<version>_<arch>.deb     the Debian package (release build)
#   yearcal-<version>-win64.zip      yearcal.exe, licence and readme for Windows
#   yearcal-<version>.buildinfo      the tools that made them, and their checksums
#   SHA256SUMS                       over the four, in sha256sum's format
#
# With --source-only, the tarball and SHA256SUMS alone, for packagers: that
# needs only git, tar, gzip and sha256sum.
#
# The package and the zip are built from the unpacked source release, so what
# is released is what was committed. Every timestamp comes from
# SOURCE_DATE_EPOCH, which defaults to the commit's time: the same commit gives
# the same bytes, wherever and whenever this runs. The buildinfo holds no
# date, path or environment, so two releases with the same tools agree.
#
# A full release needs git, cmake, g++, g++-mingw-w64-x86-64, dpkg-dev,
# lintian, gzip, tar and zip. CMAKE_COMPILE_WARNING_AS_ERROR=ON in the
# environment turns warnings into errors, and CMAKE_BUILD_PARALLEL_LEVEL
# sets the builds' jobs (by default one a processor). It refuses, before it
# writes anything, a tree with uncommitted changes, versions that disagree,
# a NEWS.md whose first section is not the version's, and (but for
# --source-only) a version that is not released yet.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source_only=false
if [[ ${1:-} == --source-only ]]; then
  source_only=true
  shift
fi
# A relative OUTDIR is taken from the caller's folder.
out=$(realpath -m "${1:-$root/dist}")
cd "$root"

export LC_ALL=C TZ=UTC
umask 022

fail() { echo "release: $*" >&2; exit 1; }

tools=(git gzip tar sha256sum)
packages="git gzip tar coreutils"
if ! $source_only; then
  tools+=(cmake g++ x86_64-w64-mingw32-g++ dpkg dpkg-deb dpkg-shlibdeps lintian zip)
  packages="git cmake g++ g++-mingw-w64-x86-64 dpkg-dev lintian gzip tar zip coreutils"
fi
missing=()
for tool in "${tools[@]}"; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
if ((${#missing[@]})); then
  fail "missing ${missing[*]}; on Debian: apt-get install -y $packages"
fi
# The checkout must be this folder's own, not one that it was unpacked into.
top=$(git rev-parse --show-toplevel 2>/dev/null || true)
[[ -n $top && $(realpath "$top") == "$(realpath "$root")" ]] ||
  fail "$root is not a git checkout; the source release is made from a commit"
if [[ -n $(git status --porcelain --untracked-files=no) ]]; then
  git status --short --untracked-files=no >&2
  fail "uncommitted changes to tracked files; commit or stash them first"
fi

# The version, once every file that names it agrees (scripts/version.sh
# says which does not). An open one is not released; its tarball alone can
# be made, for trying the recipes.
version_state=$(bash scripts/version.sh)
read -r version state _ <<<"$version_state"
if [[ $state == unreleased ]]; then
  $source_only ||
    fail "$version is unreleased (NEWS.md, packaging/changelog): the commit that releases it" \
         "dates it first, with scripts/version.sh release YYYY-MM-DD"
  echo "release: $version is unreleased: a tarball to try the recipes with, not a release" >&2
fi
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
# The builds' presets, release and mingw, with CMake's own setting from the
# environment, as CMake takes CMAKE_BUILD_TYPE.
werror=()
[[ -z ${CMAKE_COMPILE_WARNING_AS_ERROR:-} ]] ||
  werror=(-DCMAKE_COMPILE_WARNING_AS_ERROR="$CMAKE_COMPILE_WARNING_AS_ERROR")
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc 2>/dev/null || echo 2)}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Emptied first, but only of what an earlier release left there.
mkdir -p "$out"
others=$(find "$out" -mindepth 1 -maxdepth 1 ! -name 'yearcal-*.tar.gz' ! -name 'yearcal_*.deb' \
         ! -name 'yearcal-*-win64.zip' ! -name 'yearcal-*.buildinfo' ! -name SHA256SUMS)
[[ -z $others ]] || fail "$out holds other files; give an empty or new folder"
find "$out" -mindepth 1 -maxdepth 1 -type f -delete

name=yearcal-$version
tarball=$name.tar.gz

echo "== release $version of $(git rev-parse --short HEAD), SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH"

echo "== $tarball"
# The committed files, and the time that builds from the release must use.
mkdir "$work/$name"
# No line end conversion, whatever the releaser's git settings say.
git -c core.autocrlf=false -c core.eol=lf -c core.attributesFile=/dev/null \
  archive --format=tar HEAD | tar -x -C "$work/$name"
echo "$SOURCE_DATE_EPOCH" >"$work/$name/SOURCE_DATE_EPOCH"
# Sorted entries, owner root, modes from the executable bit alone, one time.
tar --create --format=gnu --sort=name --owner=0 --group=0 --numeric-owner \
    --mode='u+rwX,go+rX,go-w' --mtime="@$SOURCE_DATE_EPOCH" \
    -C "$work" "$name" | gzip -9n >"$out/$tarball"

# The tarball: one top folder, the recorded time, no git or build folders.
# The listing is read whole: a grep -q that stops early would break the pipe.
entries=$(tar -tzf "$out/$tarball")
bad_tarball() { rm -f "$out/$tarball"; fail "$tarball $*"; }
awk -v top="$name/" 'index($0, top) != 1 { bad = 1 } END { exit bad }' <<<"$entries" ||
  bad_tarball "has entries outside $name/"
if grep -qE "^$name/(\.git/|build[^/]*/|dist/)" <<<"$entries"; then
  bad_tarball "holds git or build folders"
fi
[[ $(tar -xzOf "$out/$tarball" "$name/SOURCE_DATE_EPOCH") == "$SOURCE_DATE_EPOCH" ]] ||
  bad_tarball "does not record SOURCE_DATE_EPOCH $SOURCE_DATE_EPOCH"

if $source_only; then
  (cd "$out" && sha256sum "$tarball" >SHA256SUMS)
  echo "== $out"
  cat "$out/SHA256SUMS"
  exit 0
fi

arch=$(dpkg --print-architecture)
deb=yearcal_${version}_$arch.deb
zip=$name-win64.zip
buildinfo=$name.buildinfo

# Everything else is built from the unpacked release, outside any git checkout.
src=$work/src
mkdir "$src"
tar -xzf "$out/$tarball" -C "$src"
src=$src/$name

echo "== $deb"
cmake -S "$src" --preset release -B "$work/build-deb" "${werror[@]}" >/dev/null
cmake --build "$work/build-deb" -j "$jobs" >/dev/null
# Made, linted and its program tried, as for any package of ours.
scripts/package.sh "$work/build-deb"
cp "$work/build-deb/$deb" "$out/"

echo "== $zip"
cmake -S "$src" --preset mingw -B "$work/build-mingw" "${werror[@]}" >/dev/null
cmake --build "$work/build-mingw" -j "$jobs" >/dev/null
(cd "$work/build-mingw" && cpack -G ZIP >/dev/null)
cp "$work/build-mingw/$zip" "$out/"

echo "== checks"
# The zip: its three files under the top folder, the texts with CR LF ends.
listing=$(cmake -E tar tf "$out/$zip" | sort | tr '\n' ' ')
[[ $listing == "$name-win64/LICENSE.txt $name-win64/README.txt $name-win64/yearcal.exe " ]] ||
  fail "$zip holds: $listing"
mkdir "$work/zip" && (cd "$work/zip" && cmake -E tar xf "$out/$zip")
for text in LICENSE.txt README.txt; do
  if grep -qv $'\r$' "$work/zip/$name-win64/$text"; then
    fail "$text in $zip has a line end without CR"
  fi
done

echo "== $buildinfo"
# The first line of what a tool says of its version.
version_of() { "$@" 2>&1 | sed -n '/^Copyright/d; /[0-9]/{p;q}'; }
# The Debian package, and its version, that holds the library a compiler
# links from: the C and C++ libraries are in the static programs.
library_package() {
  local file package
  file=$("$1" -print-file-name="$2")
  package=$(dpkg-query -S "$(realpath "$file")" 2>/dev/null | sed -n '1s/:.*//p')
  [[ -n $package ]] && dpkg-query -W -f='${Package} ${Version}\n' "$package"
  return 0
}
{
  echo "Format: yearcal-buildinfo 1"
  echo "Source: yearcal"
  echo "Version: $version"
  echo "Commit: $(git rev-parse HEAD)"
  echo "Build-Architecture: $arch"
  echo "Tools:"
  for tool in "git --version" "tar --version" "gzip --version" "cmake --version" "g++ --version" \
              "ld --version" "x86_64-w64-mingw32-g++ --version" "x86_64-w64-mingw32-ld --version" \
              "zip -v" "dpkg-deb --version" "lintian --version"; do
    # shellcheck disable=SC2086  # the words of the command
    echo " $(version_of $tool)"
  done
  echo "Libraries:"
  for library in "g++ libc.a" "g++ libstdc++.a" "x86_64-w64-mingw32-g++ libmsvcrt.a" \
                 "x86_64-w64-mingw32-g++ libstdc++.a"; do
    # shellcheck disable=SC2086
    library_package $library
  done | sort -u | sed 's/^/ /'
  echo "Checksums-Sha256:"
  for file in "$tarball" "$deb" "$zip"; do
    echo " $(sha256sum "$out/$file" | cut -d' ' -f1) $(stat -c %s "$out/$file") $file"
  done
} >"$out/$buildinfo"
cat "$out/$buildinfo"

(cd "$out" && sha256sum "$tarball" "$deb" "$zip" "$buildinfo" >SHA256SUMS)
echo "== $out"
cat "$out/SHA256SUMS"
