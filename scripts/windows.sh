#!/usr/bin/env bash
# windows.sh [YEARCAL_EXE]: checks the Windows program under wine: against
# the golden outputs, with CRLF line ends, and in a pseudo-terminal console
# for its colours. Without an argument it first cross-compiles the program
# with MinGW-w64 into build-mingw and checks that one: with the preset
# mingw, which leaves an existing folder's YEARCAL_WERROR as it is, or with
# YEARCAL_WERROR=ON in the environment the preset ci-mingw, which turns
# warnings into errors.
set -euo pipefail
cd "$(dirname "$0")/.."

exe=${1:-}
if [[ -z $exe ]]; then
  case ${YEARCAL_WERROR:-OFF} in
    ON) preset=ci-mingw ;;
    OFF) preset=mingw ;;
    *) echo "windows.sh: YEARCAL_WERROR is ON or OFF, not '$YEARCAL_WERROR'" >&2; exit 2 ;;
  esac
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j "$(nproc)"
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
