#!/usr/bin/env bash
# Every shell script through shellcheck, then formatting, clang-tidy and
# cppcheck over all the C and C++ code: src/, tests/ (the fuzz target and
# the parent project's stub included), bench/ (the microbenchmarks and the
# two C floors), and the Windows half of the platform layer as MinGW-w64
# compiles it. It reads the compile_commands.json of three builds: the clang
# build in build-clang (with the microbenchmarks), the fuzzing build in
# build-fuzz and the MinGW build in build-mingw, and configures each that
# is not yet with its preset (clang, fuzz, mingw). Needs shellcheck,
# clang-format, clang-tidy, cppcheck, clang, libbenchmark-dev (for the
# microbenchmarks) and g++-mingw-w64-x86-64. Any finding fails.
set -euo pipefail
cd "$(dirname "$0")/.."

echo "== shellcheck"
# A shell script: by its extension, its #! line, or, for a file that is
# only sourced, its shellcheck shell= line. Any other #! line must be one
# known here, so that a script whose line the match misses is not skipped.
shell_scripts=()
while IFS= read -r -d '' f; do
  first=$(head -n 1 -- "$f" | tr -d '\0')
  if [[ $f == *.sh || $f == *.bash || $first =~ ^'#!'.*[/\ ](ba|da)?sh([[:space:]]|$) ]] ||
    grep -q '^# shellcheck shell=' -- "$f"; then
    shell_scripts+=("$f")
  elif [[ $first == '#!'* && ! $first =~ ^'#!/usr/bin/env python3'$|^'#!/usr/bin/make -f'$ ]]; then
    echo "lint: $f starts with '$first', which is neither a shell's nor one known to lint" >&2
    exit 1
  fi
done < <(git ls-files -z)
shellcheck "${shell_scripts[@]}"
# CI's steps: the recipes of .ci/Makefile, one bash script each, as make
# hands them to bash.
make -s -f .ci/Makefile -n -B all | shellcheck -x -s bash -

mapfile -t sources < <(git ls-files '*.cpp' '*.hpp' '*.c' '*.h')

echo "== clang-format"
clang-format --dry-run --Werror "${sources[@]}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
log=$work/tidy.log
# The floors include headers that bench.py makes from the golden text.
python3 bench/bench.py --floor-headers "$work"

for preset in clang fuzz mingw; do
  if [[ ! -f build-$preset/compile_commands.json ]]; then
    echo "== configuring build-$preset: cmake --preset $preset"
    cmake --preset "$preset" >/dev/null ||
      { echo "lint: cmake --preset $preset failed, as above; build-$preset is needed" >&2; exit 1; }
  fi
done

# Every C++ source file must be in the compile commands of a build below,
# or in the list of those checked on their own; else it would go unchecked.
on_their_own=(tests/build/parent/parent.cpp)
covered=$(python3 - build-clang build-fuzz build-mingw <<'PY'
import json, os, sys
for build in sys.argv[1:]:
    for entry in json.load(open(os.path.join(build, "compile_commands.json"))):
        print(os.path.relpath(entry["file"]))
PY
)
for f in $(git ls-files '*.cpp'); do
  grep -qxF "$f" <<<"$covered" || [[ " ${on_their_own[*]} " == *" $f "* ]] ||
    { echo "lint: $f is in no build's compile commands, so nothing would check it" >&2; exit 1; }
done

# The files with code for Windows, and what MinGW-w64's g++ searches for
# headers. GCC's own builtin headers do not parse in clang: clang's stand in.
# The MinGW build's warning options are g++'s; clang knows some of them not.
windows_sources=(src/console_windows.cpp)
mapfile -t mingw_includes < <(x86_64-w64-mingw32-g++ -x c++ -E -v - </dev/null 2>&1 |
  sed -n '/<\.\.\.> search starts/,/End of/s/^ //p' | xargs realpath |
  grep -Ev '/lib/gcc/[^/]+/[^/]+/include(-fixed)?$')
mingw_args=(--target=x86_64-w64-mingw32 -nostdlibinc -Wno-unknown-warning-option)
for dir in "${mingw_includes[@]}"; do mingw_args+=(-isystem"$dir"); done

# One compile database of everything that clang-tidy checks, so that one
# run checks it all side by side: the program, the tests and the
# microbenchmarks with the clang build's commands, without its precompiled
# header, which may not be built yet (each file names the headers it needs
# itself); the fuzz target with the fuzzing build's; the Windows half with
# the MinGW build's as well, with MinGW-w64's headers; and the files
# checked on their own. clang-tidy checks a file once for each command.
mkdir "$work/all"
YEARCAL_WINDOWS_SOURCES="${windows_sources[*]}" YEARCAL_ON_THEIR_OWN="${on_their_own[*]}" \
  python3 - "$work" "${mingw_args[@]}" <<'PY'
import glob, json, os, re, shlex, sys
work, mingw_args = sys.argv[1], sys.argv[2:]
windows = os.environ["YEARCAL_WINDOWS_SOURCES"].split()
root = os.getcwd()

def entries(build, wanted):
    with open(os.path.join(build, "compile_commands.json")) as f:
        return [e for e in json.load(f) if wanted(os.path.relpath(e["file"], root))]

def alone(path, command):
    return {"directory": root, "file": os.path.join(root, path),
            "command": command + " -c " + shlex.quote(path)}

pch = re.compile(r" -Winvalid-pch| -Xclang -include(-pch)? -Xclang \S*cmake_pch\.hxx(\.pch)?")
clang = entries("build-clang", lambda f: re.match(r"(src|tests(?!/fuzz/)|bench)/", f)
                and "cmake_pch" not in f)
for entry in clang:
    entry["command"] = pch.sub("", entry["command"])
fuzz = entries("build-fuzz", lambda f: f.startswith("tests/fuzz/"))
mingw = entries("build-mingw", lambda f: f in windows)
for entry in mingw:
    entry["command"] += "".join(" " + shlex.quote(a) for a in mingw_args)
own = [alone(f, "clang++ -std=c++20") for f in os.environ["YEARCAL_ON_THEIR_OWN"].split()]
own += [alone(f, "clang -std=c11 -I " + shlex.quote(work)) for f in sorted(glob.glob("bench/*.c"))]
with open(os.path.join(work, "all", "compile_commands.json"), "w") as f:
    json.dump(clang + fuzz + mingw + own, f)
PY

echo "== clang-tidy"
run-clang-tidy -quiet -p "$work/all" >"$log" 2>&1 || { cat "$log"; exit 1; }
if grep -E '(warning|error):' "$log"; then
  exit 1
fi

echo "== cppcheck"
cppcheck_args=(--quiet --error-exitcode=1 --enable="warning,style,performance,portability"
               --inline-suppr --suppress=missingIncludeSystem --suppress=unusedFunction)
cppcheck "${cppcheck_args[@]}" --std=c++20 --language=c++ --library=googletest --library=posix \
  --suppress="unusedStructMember:tests/*" -I src src tests bench/*.cpp
# The Windows half alone, with the Windows API and Win64's type sizes.
cppcheck "${cppcheck_args[@]}" --std=c++20 --language=c++ --library=windows --platform=win64 \
  -D_WIN32 -I src "${windows_sources[@]}"
cppcheck "${cppcheck_args[@]}" --std=c11 --language=c --library=posix -I "$work" bench/*.c
echo "lint: clean"
