#!/usr/bin/env bash
# version.sh: the version of this source and whether it is released, as
# "VERSION released YYYY-MM-DD" or "VERSION unreleased", once every file
# that names it agrees with project() of CMakeLists.txt: the man page's .TH
# line, the head of packaging/changelog, NEWS.md's first section, the RPM
# recipe's Version and first %changelog entry, and the PKGBUILD's pkgver.
#
# An open version says so: NEWS.md's heading "## VERSION (unreleased)" and
# packaging/changelog's distribution UNRELEASED. A released one has its date
# in both, and in the RPM recipe's %changelog. Anything else fails, saying
# which file to change.
#
# version.sh release YYYY-MM-DD: dates the open version in those three
# files, which is what the commit that releases it changes.
set -euo pipefail
cd "$(dirname "$0")/.."

fail() { echo "version: $*" >&2; exit 1; }

changelog=packaging/changelog
recipe=packaging/rpm/yearcal.recipe
pkgbuild=packaging/arch/PKGBUILD

version=$(sed -nE '/^project\(yearcal/,/\)/s/^ *VERSION ([0-9]+\.[0-9]+\.[0-9]+).*/\1/p' CMakeLists.txt)
[[ -n $version ]] || fail "no VERSION in project() of CMakeLists.txt"

if [[ ${1:-} == release ]]; then
  date=${2:-}
  if [[ ! $date =~ ^[0-9]{4}-[0-9]{2}-[0-9]{2}$ ]] || ! day=$(date -u -d "$date" -R 2>/dev/null); then
    fail "usage: scripts/version.sh release YYYY-MM-DD"
  fi
  [[ $(bash scripts/version.sh) == "$version unreleased" ]] || fail "$version is not open"
  sed -i "0,/^## $version (unreleased)\$/s//## $version ($date)/" NEWS.md
  sed -i -E "1s/\) UNRELEASED;/) unstable;/; 0,/^ -- (.*)  .*\$/s//\\ -- \\1  $day/" "$changelog"
  sed -i -E "0,/^\* [A-Z][a-z]{2} [A-Z][a-z]{2} [0-9]{2} [0-9]{4} (.*)\$/s//* $(date -u -d "$date" \
    '+%a %b %d %Y') \\1/" "$recipe"
  exit 0
fi

# What each file says.
man_version=$(sed -nE '1,/^\.TH/s/^\.TH .*"yearcal ([^"]*)".*/\1/p' man/yearcal.1)
changelog_version=$(sed -nE '1s/^yearcal \(([^)]*)\).*/\1/p' "$changelog")
distribution=$(sed -nE '1s/^yearcal \([^)]*\) ([^;]*);.*/\1/p' "$changelog")
changelog_day=$(sed -nE '0,/^ -- .*  /s/^ -- .*  (.*)$/\1/p' "$changelog")
rpm_version=$(sed -nE 's/^Version:[[:space:]]*//p' "$recipe")
rpm_entry=$(sed -n '/^%changelog/,${/^\* /{p;q}}' "$recipe")
pkgver=$(sed -n 's/^pkgver=//p' "$pkgbuild")

disagree=()
[[ $man_version == "$version" ]] || disagree+=("the .TH line of man/yearcal.1 says '$man_version'")
[[ $changelog_version == "$version" ]] ||
  disagree+=("the first entry of $changelog says '$changelog_version'")
[[ $rpm_version == "$version" ]] || disagree+=("the Version of $recipe says '$rpm_version'")
[[ $rpm_entry =~ " - $version-"[0-9]+$ ]] ||
  disagree+=("the first %changelog entry of $recipe is '$rpm_entry'")
[[ $pkgver == "$version" ]] || disagree+=("the pkgver of $pkgbuild says '$pkgver'")
if ((${#disagree[@]})); then
  reasons=$(printf '%s and ' "${disagree[@]}")
  fail "versions disagree: project() $version in CMakeLists.txt, but ${reasons% and }:" \
       "make them say $version, or change VERSION in project()"
fi

news=$(sed -n '/^## /{p;q}' NEWS.md 2>/dev/null || true)
[[ $news =~ ^"## $version ("(unreleased|[0-9]{4}-[0-9]{2}-[0-9]{2})")"$ ]] ||
  fail "NEWS.md's first section is '${news:-none}', not $version: open it with" \
       "'## $version (unreleased)' in NEWS.md, saying what changed for users, or change VERSION" \
       "in project() of CMakeLists.txt"
date=${BASH_REMATCH[1]}
if [[ $date == unreleased ]]; then
  [[ $distribution == UNRELEASED ]] ||
    fail "NEWS.md says $version is unreleased, but the distribution of $changelog is" \
         "'$distribution': make it UNRELEASED"
  echo "$version unreleased"
  exit 0
fi
[[ $distribution != UNRELEASED ]] ||
  fail "NEWS.md dates $version $date, but the distribution of $changelog is UNRELEASED"
dated=()
[[ $(date -u -d "$changelog_day" +%F 2>/dev/null) == "$date" ]] ||
  dated+=("the first entry of $changelog is dated '$changelog_day'")
[[ $(date -u -d "${rpm_entry:2:15}" +%F 2>/dev/null) == "$date" ]] ||
  dated+=("the first %changelog entry of $recipe is dated '${rpm_entry:2:15}'")
if ((${#dated[@]})); then
  reasons=$(printf '%s and ' "${dated[@]}")
  fail "NEWS.md dates $version $date, but ${reasons% and }"
fi
echo "$version released $date"
