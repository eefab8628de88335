#!/usr/bin/env bash
# check_release.sh REPO: the release script's refusals, each in a fresh clone
# of REPO: they come before any build, so each takes a moment. Then a source
# release made with none of the build tools.
set -euo pipefail
repo=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# expect_refusal NAME DIR MESSAGE COMMAND...: COMMAND fails, says MESSAGE, and
# leaves no dist/ in DIR.
expect_refusal() {
  local name=$1 dir=$2 message=$3
  shift 3
  local status=0
  "$@" >"$work/out.log" 2>&1 || status=$?
  if ((status == 0)) || ! grep -q -- "$message" "$work/out.log" || [[ -e $dir/dist ]]; then
    echo "FAIL release, $name: status $status, expected a refusal saying '$message':"
    sed 's/^/  /' "$work/out.log"
    failures=$((failures + 1))
  else
    echo "release, $name: refused"
  fi
}

fresh() { rm -rf "$work/clone"; git clone -q "$repo" "$work/clone"; }
commit() { git -C "$work/clone" -c user.name=check -c user.email=check@localhost commit -qam "$1"; }
# The clone's version open, or released, whichever the repository's is.
open_version() {
  sed -i -E '0,/^## ([0-9.]+) \(.*\)$/s//## \1 (unreleased)/' "$work/clone/NEWS.md"
  sed -i -E '1s/\) [^;]*;/) UNRELEASED;/' "$work/clone/packaging/changelog"
  git -C "$work/clone" diff --quiet || commit "version opened"
}
released() {
  open_version
  bash "$work/clone/scripts/version.sh" release 2027-01-01
  commit "version released"
}

fresh
echo "// edited" >>"$work/clone/src/main.cpp"
expect_refusal "uncommitted change" "$work/clone" "uncommitted changes" bash "$work/clone/scripts/release.sh"

fresh
sed -i -E '/^project\(yearcal/,/\)/s/VERSION [0-9.]+/VERSION 9.9.9/' "$work/clone/CMakeLists.txt"
commit "version bump in CMakeLists.txt alone"
expect_refusal "versions that disagree" "$work/clone" "versions disagree: project() 9.9.9" \
  bash "$work/clone/scripts/release.sh"

# One file alone naming another version, the rest agreeing: FILE|EDIT|WHAT IT SAYS.
for case in "man/yearcal.1|1,/^\.TH/s/\"yearcal [0-9.]+\"/\"yearcal 9.9.9\"/|the .TH line of man/yearcal.1" \
            "packaging/rpm/yearcal.recipe|s/^(Version:[[:space:]]*).*/\\19.9.9/|the Version of packaging/rpm/yearcal.recipe" \
            "packaging/arch/PKGBUILD|s/^pkgver=.*/pkgver=9.9.9/|the pkgver of packaging/arch/PKGBUILD"; do
  IFS='|' read -r file edit says <<<"$case"
  fresh
  sed -i -E "$edit" "$work/clone/$file"
  commit "version bump in $file alone"
  expect_refusal "$file of another version" "$work/clone" "$says says '9.9.9'" \
    bash "$work/clone/scripts/release.sh"
done

# An open version: NEWS.md and packaging/changelog say so, and a full
# release refuses it; dated in NEWS.md alone, the two disagree.
fresh
open_version
expect_refusal "an unreleased version" "$work/clone" "is unreleased" bash "$work/clone/scripts/release.sh"
sed -i -E '0,/^## ([0-9.]+) \(unreleased\)$/s//## \1 (2027-01-01)/' "$work/clone/NEWS.md"
commit "NEWS.md dated alone"
expect_refusal "NEWS.md dated, packaging/changelog UNRELEASED" "$work/clone" \
  "the distribution of packaging/changelog is UNRELEASED" bash "$work/clone/scripts/release.sh"

# NEWS.md's first section must be the version's: an "Unreleased" one, and
# none at all.
for news in "0,/^## /s/^## .*/## Unreleased/|'## Unreleased'" "/^## /d|'none'"; do
  fresh
  sed -i "${news%%|*}" "$work/clone/NEWS.md"
  commit "NEWS.md: ${news#*|}"
  expect_refusal "NEWS.md's first section ${news#*|}" "$work/clone" \
    "NEWS.md's first section is ${news#*|}, not" bash "$work/clone/scripts/release.sh"
done

# A big tarball with a committed build folder: the listing check must see it.
fresh
released
mkdir -p "$work/clone/many" "$work/clone/build-x"
for i in $(seq 4000); do : >"$work/clone/many/f$i"; done
echo x >"$work/clone/build-x/left"
git -C "$work/clone" add -f many build-x
commit "4000 files and a build folder"
expect_refusal "a build folder in 4000 entries" "$work/clone" "holds git or build folders" \
  bash "$work/clone/scripts/release.sh" "$work/clone/dist-elsewhere"

# The source release unpacked inside someone else's checkout.
fresh
mkdir "$work/outer"
git -C "$work/outer" init -q
git -C "$work/outer" -c user.name=check -c user.email=check@localhost commit -q --allow-empty -m outer
git -C "$work/clone" archive --prefix=yearcal/ HEAD | tar -x -C "$work/outer"
expect_refusal "inside another checkout" "$work/outer/yearcal" "is not a git checkout" \
  bash "$work/outer/yearcal/scripts/release.sh"

# Without zip: every program of the system on PATH but zip.
fresh
sh "$repo/tests/build/bin-without" zip "$work/bin"
expect_refusal "no zip" "$work/clone" "missing zip" env PATH="$work/bin" bash "$work/clone/scripts/release.sh"

# --source-only: git, tar, gzip and sha256sum, and no compiler, CMake, dpkg,
# lintian or zip; the tarball and its checksum alone.
fresh
sh "$repo/tests/build/bin-without" \
  cmake,cpack,c++,g++,gcc,cc,x86_64-w64-mingw32-g++,dpkg,dpkg-deb,dpkg-shlibdeps,lintian,zip \
  "$work/bin-source"
if env PATH="$work/bin-source" bash "$work/clone/scripts/release.sh" --source-only \
  "$work/source-only" >"$work/out.log" 2>&1 &&
  [[ $(cd "$work/source-only" && printf '%s ' *) == "SHA256SUMS yearcal-"*".tar.gz " ]] &&
  (cd "$work/source-only" && sha256sum --quiet -c SHA256SUMS); then
  echo "release, --source-only without the build tools: made"
else
  echo "FAIL release, --source-only without the build tools:"
  sed 's/^/  /' "$work/out.log"
  find "$work/source-only" -mindepth 1 -maxdepth 1 2>&1 | sed 's/^/  /'
  failures=$((failures + 1))
fi

((failures == 0))
