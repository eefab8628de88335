#!/usr/bin/env bash
# windows.sh [YEARCAL_EXE]: checks the Windows program under wine: against
# the golden outputs, with CRLF line ends, and in a pseudo-terminal console
# for its colours. Without an argument it first cross-compiles the program
# with MinGW-w64 into build-mingw, with the preset mingw, and checks that
# one. The preset leaves the folder's CMAKE_COMPILE_WARNING_AS_ERROR as it
# is; CMAKE_COMPILE_WARNING_AS_ERROR=ON in the environment sets it, so that
# warnings are errors there, as in CI. The build runs
# CMAKE_BUILD_PARALLEL_LEVEL jobs, by default one a processor.
set -euo pipefail
cd "$(dirname "$0")/.."

exe=${1:-}
if [[ -z $exe ]]; then
  # CMake's own setting, from the environment as CMake takes CMAKE_BUILD_TYPE.
  werror=()
  [[ -z ${CMAKE_COMPILE_WARNING_AS_ERROR:-} ]] ||
    werror=(-DCMAKE_COMPILE_WARNING_AS_ERROR="$CMAKE_COMPILE_WARNING_AS_ERROR")
  cmake --preset mingw "${werror[@]}"
  cmake --build build-mingw -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
  exe=build-mingw/yearcal.exe
fi

# A prefix of our own, made before the checks so that wine's first-run
# messages stay out of what they compare; they are shown only when a check
# fails, for what they may say about it.
export WINEDEBUG=-all
WINEPREFIX=$(mktemp -d)
export WINEPREFIX
startup=$(mktemp)
trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$WINEPREFIX" "$startup"' EXIT
wineboot -i >"$startup" 2>&1 || true

status=0
python3 tests/windows/check_wine.py "$exe" || status=$?
python3 tests/windows/check_wine_console.py "$exe" || status=$?
if ((status != 0)); then
  echo "windows: a check failed; wine's start-up messages were:" >&2
  cat "$startup" >&2
fi
exit "$status"
