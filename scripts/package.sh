#!/usr/bin/env bash
# package.sh BUILD_DIR: makes the Debian package in BUILD_DIR, lints it,
# unpacks it and runs the packaged program. A BUILD_DIR that is not
# configured yet is configured first, as a release build without the tests.
set -euo pipefail
if (($# != 1)); then
  echo "usage: scripts/package.sh BUILD_DIR   (for example: scripts/package.sh build)" >&2
  exit 2
fi
build=$(realpath -m "$1")
cd "$(dirname "$0")/.."

if [[ ! -f $build/CMakeCache.txt ]]; then
  cmake -S . -B "$build" -DYEARCAL_TESTS=OFF
fi
cmake --build "$build" -j "$(nproc)"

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
