#!/usr/bin/env bash
# package.sh BUILD_DIR: makes the Debian package in BUILD_DIR (configured and
# built already), lints it, unpacks it and runs the packaged program.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$1

rm -f "$build"/yearcal_*.deb
(cd "$build" && cpack -G DEB)
deb=$(ls "$build"/yearcal_*.deb)
echo "== lintian $deb"
lintian --fail-on error --display-info "$deb"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
for f in usr/bin/yearcal usr/share/man/man1/yearcal.1.gz usr/share/doc/yearcal/copyright; do
  test -f "$root/$f" || { echo "package lacks $f" >&2; exit 1; }
done
printf '2024\n' | "$root/usr/bin/yearcal" | cmp - tests/golden/year2024.txt
echo "packaged program: prints 2024 as expected"
