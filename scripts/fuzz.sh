#!/usr/bin/env bash
# fuzz.sh [SECONDS]: builds the fuzzer (the preset fuzz, in build-fuzz;
# clang and the sanitizers) and runs it for SECONDS, 60 by default, from a
# copy of the committed corpus (tests/fuzz/corpus), so that the inputs it
# finds stay out of the source. An input that breaks an invariant or
# crashes is kept in build-fuzz/findings/, which the last lines name. Builds
# with CMAKE_BUILD_PARALLEL_LEVEL jobs, by default one a processor.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
[[ $seconds =~ ^[0-9]+$ ]] || { echo "usage: scripts/fuzz.sh [SECONDS]" >&2; exit 2; }

# Configured once: CI's lint reads the folder, and another configure would
# write its files again meanwhile.
[[ -f build-fuzz/CMakeCache.txt ]] || cmake --preset fuzz >/dev/null
cmake --build build-fuzz -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"

corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
cp tests/fuzz/corpus/* "$corpus"/
mkdir -p build-fuzz/findings
build-fuzz/tests/fuzz/yearcal_fuzz -max_total_time="$seconds" -print_final_stats=1 \
  -artifact_prefix=build-fuzz/findings/ "$corpus" 2>&1 | tail -n 12
