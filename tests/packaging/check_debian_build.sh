#!/usr/bin/env bash
# check_debian_build.sh: builds the Debian package from the source release as
# a Debian build daemon does, with the packaging in tests/packaging/debian:
# dpkg-buildpackage as the user nobody, in a session of its own with no
# terminal, nothing of the caller's environment, a German locale and
# standard input from /dev/null; debian/rules asks for hardening=+all and
# the dynamically linked program, and the whole suite runs. Then lintian,
# blhc on the build log, hardening-check on the program, and the source
# tree, cleaned by -tc, must hold no new file. Then a second build with
# DEB_BUILD_OPTIONS="nocheck parallel=1", which must give the same package.
#
# Run as root, from a checkout with everything committed (the source release
# is made from the commit). YEARCAL_DEB_PARALLEL sets the first build's
# parallel=N (default: CMAKE_BUILD_PARALLEL_LEVEL, or one a processor).
# Where a tool or the locale is missing, it says so, and fails when CI=true.
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
parallel=${YEARCAL_DEB_PARALLEL:-${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}}
locale_name=de_DE.UTF-8

missing=()
for tool in dpkg-buildpackage dh lintian blhc hardening-check setpriv setsid; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
# locale -a lists it in its own spelling: de_DE.utf8.
locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8' || missing+=("the $locale_name locale")
((EUID == 0)) || missing+=("root, to build as nobody")
if ((${#missing[@]})); then
  echo "check_debian_build: skipped: missing ${missing[*]}. On Debian, as root:" \
       "apt-get install -y dpkg-dev debhelper lintian blhc devscripts locales &&" \
       "sed -i 's/^# $locale_name/$locale_name/' /etc/locale.gen && locale-gen" >&2
  [[ ${CI:-} != true ]]
  exit
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A failed check leaves the builds and their logs for a look, except in CI,
# whose log has the tail of the failed build's.
fail() {
  if [[ ${CI:-} == true ]]; then
    echo "check_debian_build: FAIL: $*" >&2
  else
    trap - EXIT
    echo "check_debian_build: FAIL: $*; the builds and logs are left in $work" >&2
  fi
  exit 1
}

echo "== the source release"
bash "$repo/scripts/release.sh" --source-only "$work/dist" >"$work/release.log" 2>&1 ||
  { cat "$work/release.log"; fail "release.sh --source-only"; }
tarball=$(cd "$work/dist" && ls yearcal-*.tar.gz)
version=${tarball#yearcal-}
version=${version%.tar.gz}
arch=$(dpkg --print-architecture)
parent=$work/build
src=$parent/yearcal-$version
mkdir "$parent"
tar -xzf "$work/dist/$tarball" -C "$parent"
cp -rL "$src/tests/packaging/debian" "$src/debian"
# nobody builds in a tree of its own, below a folder it may enter.
chown -R nobody:nogroup "$parent"
chmod 755 "$work"
listing() { (cd "$src" && find . | LC_ALL=C sort); }
listing >"$work/before.txt"

# build NAME [DEB_BUILD_OPTIONS]: one dpkg-buildpackage run, its log in
# $work/NAME.log; the tree must be as it was afterwards.
build() {
  local name=$1 options=${2:-}
  echo "== dpkg-buildpackage as nobody${options:+, DEB_BUILD_OPTIONS=\"$options\"}"
  (cd "$src" && setpriv --reuid=nobody --regid=nogroup --clear-groups setsid --wait \
    env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/nonexistent \
    LANG=$locale_name LC_ALL=$locale_name ${options:+DEB_BUILD_OPTIONS="$options"} \
    dpkg-buildpackage -us -uc -tc </dev/null) >"$work/$name.log" 2>&1 ||
    { tail -n 150 "$work/$name.log"; fail "dpkg-buildpackage ($name), log above"; }
  listing >"$work/after.txt"
  if ! diff "$work/before.txt" "$work/after.txt" >"$work/tree.diff"; then
    cat "$work/tree.diff"
    fail "the source tree is not as it was after dpkg-buildpackage -tc ($name)"
  fi
  echo "the source tree holds the same files after dpkg-buildpackage -tc"
}

build full "parallel=$parallel"
log=$work/full.log
deb=$parent/yearcal_${version}_$arch.deb
changes=$parent/yearcal_${version}_$arch.changes
[[ -f $deb && -f $changes ]] || fail "no $deb or $changes"

# The whole suite ran, memcheck included, and none of it failed.
grep -q 'tests passed, 0 tests failed out of' "$log" || fail "no test summary in the log"
grep -q 'Memcheck\.' "$log" || fail "the memory check did not run"
grep -E 'tests passed, 0 tests failed out of|\(Skipped\)|\*\*\*Skipped' "$log" | sed 's/^/  /'

echo "== lintian"
# Its temporary files in our folder: it leaves some behind. An open
# version's changelog says UNRELEASED, as it should; lintian's tags for
# that are the only ones let through.
mkdir -p "$work/lintian"
suppress=()
if [[ $(bash "$src/scripts/version.sh") == *" unreleased" ]]; then
  suppress=(--suppress-tags "unreleased-changes,unreleased-changelog-distribution")
fi
TMPDIR=$work/lintian lintian "${suppress[@]}" --fail-on warning --display-info "$changes" 2>&1 |
  grep -v 'root privileges' || true
TMPDIR=$work/lintian lintian "${suppress[@]}" --fail-on warning "$changes" >/dev/null 2>&1 ||
  fail "lintian on $changes"

echo "== blhc"
# Every flag of hardening=+all on every line; --debian: but no -fPIE -pie,
# which Debian's gcc applies by itself on the architectures that --arch
# names (a build daemon's log would name it in its header).
blhc --debian --all --arch "$arch" "$log" || fail "blhc found compiler or linker lines without the build flags"

echo "== hardening-check"
root=$work/root
dpkg-deb -x "$deb" "$root"
program=$root/usr/bin/yearcal
hardening-check "$program" | tee "$work/hardening.txt" || true
for line in "Position Independent Executable: yes" "Stack protected: yes" \
            "Read-only relocations: yes" "Immediate binding: yes"; do
  grep -qF " $line" "$work/hardening.txt" || fail "hardening-check does not say '$line'"
done
sh "$src/tests/build/check_program.sh" "$program" pie relro now libc-only
# dh_compress has gzipped the README: its links must still name files there.
python3 "$src/tests/docs/check_docs.py" "$program" links "$root/usr/share/doc/yearcal" ||
  fail "the installed README's links"
printf '2024\n' | "$program" | cmp - "$src/tests/golden/year2024.txt" ||
  fail "the packaged program does not print 2024 right"

first=$work/first.deb
cp "$deb" "$first"
build nocheck "nocheck parallel=1"
! grep -q 'tests passed' "$work/nocheck.log" || fail "tests ran under nocheck"
cmp "$first" "$deb" || fail "the nocheck build gives another package"
echo "the nocheck parallel=1 build gives the same package"
echo "check_debian_build: passed"
