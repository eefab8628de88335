#!/usr/bin/env bash
# cross.sh [ARCH...]: builds the program and its unit tests with Debian's
# cross compilers and runs them under qemu-user: aarch64 (64-bit ARM), armhf
# (32-bit) and s390x (big-endian), or the ones named. For each: the unit
# tests, the golden outputs, a sample of the Python calendar oracle and the
# refusals; one line for each, when it passes. Each is configured and
# tested with the presets cross-ARCH (CMakePresets.json), in
# build-cross-ARCH, and built and tested with CMAKE_BUILD_PARALLEL_LEVEL
# jobs, by default one a processor. Needs g++-aarch64-linux-gnu,
# g++-arm-linux-gnueabihf, g++-s390x-linux-gnu, qemu-user-static and
# libgtest-dev (for the GoogleTest sources).
set -euo pipefail
cd "$(dirname "$0")/.."

# Debian's name for each architecture, and the triple of its cross compiler
# (the presets name the same), for the tools it needs.
declare -A triples=([aarch64]=aarch64-linux-gnu [armhf]=arm-linux-gnueabihf
                    [s390x]=s390x-linux-gnu)
# What `file` says of a program built for it, so that a host build cannot pass.
declare -A machines=([aarch64]="ARM aarch64" [armhf]="32-bit LSB .* ARM" [s390x]="MSB .* S/390")

arches=("$@")
((${#arches[@]})) || arches=(aarch64 armhf s390x)
gtest_source=/usr/src/googletest  # where the presets take them from
[[ -f $gtest_source/CMakeLists.txt ]] || {
  echo "cross.sh: no GoogleTest sources in $gtest_source (apt-get install libgtest-dev)" >&2
  exit 1
}

fail() { echo "cross $arch: FAIL: $*" >&2; exit 1; }
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

for arch in "${arches[@]}"; do
  triple=${triples[$arch]:-}
  [[ -n $triple ]] || { echo "cross.sh: unknown architecture $arch" >&2; exit 2; }
  qemu=qemu-${triple%%-*}-static
  command -v "$triple-g++" "$qemu" >/dev/null ||
    fail "needs $triple-g++ and $qemu (apt-get install g++-$triple qemu-user-static)"

  started=$SECONDS
  preset=cross-$arch dir=build-cross-$arch
  cmake --preset "$preset" >/dev/null
  cmake --build "$dir" -j "$jobs" >/dev/null
  file -b "$dir/yearcal" | grep -Eq "${machines[$arch]}" ||
    fail "not a program for $arch: $(file -b "$dir/yearcal")"

  # The unit tests, under the emulator that the toolchain file names.
  ctest --preset "$preset" -j "$jobs" >"$dir/ctest.log" ||
    { cat "$dir/ctest.log"; fail "unit tests"; }
  units=$(ctest --preset "$preset" -N | sed -n 's/^Total Tests: //p')

  # The program itself under qemu, from a file that the oracle can start.
  runner=$dir/yearcal-qemu
  printf '#!/bin/sh\nexec %s -L /usr/%s %q "$@"\n' "$qemu" "$triple" "$PWD/$dir/yearcal" >"$runner"
  chmod +x "$runner"

  goldens=0
  for golden in tests/golden/year*.txt; do
    year=${golden##*/year}
    year=${year%.txt}
    printf '%s\n' "$year" | "$runner" | cmp -s - "$golden" || fail "year $year differs from $golden"
    goldens=$((goldens + 1))
  done

  python3 tests/oracle/check_program.py "$runner" --sample 600 --sample-only >"$dir/oracle.log" ||
    { cat "$dir/oracle.log"; fail "Python calendar oracle"; }

  question=$(head -n 1 tests/golden/year2024.txt)  # the golden files begin with it
  for refusal in "abc|not a year: the reply must be a whole number" \
                 "|not a year: the reply must be a whole number" \
                 "2147483648|year out of range: use -2147483648 to 2147483647" \
                 "-2147483649|year out of range: use -2147483648 to 2147483647"; do
    reply=${refusal%%|*}
    message="yearcal: ${refusal#*|}"
    status=0
    out=$(printf '%s' "$reply" | "$runner" 2>"$dir/stderr") || status=$?
    [[ $status == 1 && $out == "$question" && $(cat "$dir/stderr") == "$message" ]] ||
      fail "reply '$reply': status $status, stdout '$out', stderr '$(cat "$dir/stderr")'"
  done

  oracle=$(tail -1 "$dir/oracle.log" | cut -d' ' -f1)
  echo "cross $arch: passed in $((SECONDS - started)) s: $units unit tests, $goldens goldens," \
    "$oracle years and texts against Python's calendar, 4 refusals"
done
