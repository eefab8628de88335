#!/usr/bin/env bash
# package.sh BUILD_DIR: makes the Debian package in BUILD_DIR, lints it,
# unpacks it and runs the packaged program. A BUILD_DIR that is not
# configured yet is configured first with the preset release: a release
# build without the tests. Builds with CMAKE_BUILD_PARALLEL_LEVEL jobs, by
# default one a processor.
set -euo pipefail
shopt -s extglob
if (($# != 1)); then
  echo "usage: scripts/package.sh BUILD_DIR   (for example: scripts/package.sh build)" >&2
  exit 2
fi
build=$(realpath -m "$1")
cd "$(dirname "$0")/.."

if [[ ! -f $build/CMakeCache.txt ]]; then
  cmake --preset release -B "$build"
fi
cmake --build "$build" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"

rm -f "$build"/yearcal_*.deb
cmake --build "$build" --target deb
deb=$(ls "$build"/yearcal_*.deb)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/root
mkdir "$root" "$work/lintian"
echo "== lintian $deb"
# Clean: no tag at all, informational ones included. Its note that it runs
# as root is about this machine, not the package. Its temporary files in a
# folder of ours: it leaves some behind.
tags=$(TMPDIR=$work/lintian lintian --display-info "$deb" 2>&1 |
       grep -vxF 'running with root privileges is not recommended!' || true)
[[ -z $tags ]] || { echo "$tags"; echo "package: lintian tags the package" >&2; exit 1; }
echo "lintian: no tags"

# The outer ar archive as dpkg-deb writes it: each member's 60-byte header
# names it without GNU ar's trailing slash, and the members fill the file.
offset=8 size=$(stat -c %s "$deb") names=""
while ((offset < size)); do
  header=$(dd if="$deb" bs=1 skip="$offset" count=60 2>/dev/null | tr -d '\0')
  name=${header:0:16} member=${header:48:10}
  name=${name%%+( )} member=${member%%+( )}
  [[ $name != */* && $member =~ ^[0-9]+$ && ${header:58:1} == '`' ]] ||
    { echo "package: bad ar header at $offset: '$header'" >&2; exit 1; }
  names+="$name "
  offset=$((offset + 60 + member + member % 2))
done
[[ $offset == "$size" && $names == "debian-binary control.tar.xz data.tar.xz " ]] ||
  { echo "package: ar members '$names' end at $offset of $size bytes" >&2; exit 1; }
echo "ar members as dpkg-deb writes them: $names"

dpkg-deb -x "$deb" "$root"
# The plain install's files with Debian's own: the man page and changelog
# compressed, the copyright file in place of LICENSE, and for a static
# program the lintian override.
doc=usr/share/doc/yearcal
expected=(usr/bin/yearcal "$doc/NEWS.md" "$doc/README.md" "$doc/changelog.gz" "$doc/copyright"
          "$doc/docs/input.md" "$doc/docs/terminal.md")
if ! readelf -d "$root/usr/bin/yearcal" | grep -q '(NEEDED)'; then
  expected+=(usr/share/lintian/overrides/yearcal)
fi
expected+=(usr/share/man/man1/yearcal.1.gz)
files=$(cd "$root" && find . -type f | sed 's|^\./||' | LC_ALL=C sort | tr '\n' ' ')
[[ $files == "${expected[*]} " ]] ||
  { echo "package holds: $files"$'\n'"expected:      ${expected[*]}" >&2; exit 1; }
echo "package holds: $files"
printf '2024\n' | "$root/usr/bin/yearcal" | cmp - tests/golden/year2024.txt
echo "packaged program: prints 2024 as expected"
