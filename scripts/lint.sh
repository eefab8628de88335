#!/usr/bin/env bash
# Formatting, clang-tidy and cppcheck over src/ and tests/. Needs the clang
# build in build-clang and the fuzzing build in build-fuzz (for their
# compile_commands.json). Any finding fails.
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t sources < <(git ls-files 'src/*.cpp' 'src/*.hpp' 'tests/*.cpp' 'tests/*.hpp' 'bench/*.cpp')

echo "== clang-format"
clang-format --dry-run --Werror "${sources[@]}"

echo "== clang-tidy"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# The fuzz target is only in the fuzzing build.
run-clang-tidy -quiet -p build-clang 'src/|tests/(?!fuzz/)' >"$log" 2>&1 || { cat "$log"; exit 1; }
run-clang-tidy -quiet -p build-fuzz 'tests/fuzz/' >>"$log" 2>&1 || { cat "$log"; exit 1; }
if grep -E '(warning|error):' "$log"; then
  exit 1
fi

echo "== cppcheck"
cppcheck --quiet --error-exitcode=1 --std=c++20 --language=c++ \
  --enable=warning,style,performance,portability --inline-suppr \
  --library=googletest --library=posix \
  --suppress=missingIncludeSystem --suppress=unusedFunction \
  --suppress="unusedStructMember:tests/*" \
  -I src src tests
echo "lint: clean"
