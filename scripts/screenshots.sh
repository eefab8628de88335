#!/usr/bin/env bash
# screenshots.sh [OUTDIR]: pictures of the real programs in real windows,
# checked by their pixels. Under Xvfb, with xdotool typing the reply as a
# person would and ImageMagick's import capturing:
#
#   terminal.png         the Linux program in xterm, dark background, 2024:
#                        the command, the question and the calendar's first
#                        months (the whole run, to the shell prompt after it,
#                        is captured and checked too, but not kept)
#   windows-console.png  the Windows program in a console window of its own
#                        under wine, after the calendar, asking for Enter
#
# OUTDIR defaults to a new temporary folder, named at the start; pass docs/
# to make the README's pictures anew. The programs are build/yearcal and
# build-mingw/yearcal.exe, built when missing, or YEARCAL_PROGRAM and
# YEARCAL_EXE. Needs xvfb, xterm, xdotool, imagemagick, fonts-dejavu-core,
# x11-utils, wine and python3. On a failed check the captures stay in OUTDIR.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${1:-$(mktemp -d /tmp/yearcal-screenshots.XXXXXX)}")
cd "$root"
mkdir -p "$out"
echo "screenshots: writing to $out"

fail() { echo "screenshots: FAIL: $*" >&2; failures=$((failures + 1)); }
failures=0

program=${YEARCAL_PROGRAM:-}
if [[ -z $program ]]; then
  [[ -x build/yearcal ]] || { cmake -S . -B build >/dev/null && cmake --build build --target yearcal -j; }
  program=build/yearcal
fi
exe=${YEARCAL_EXE:-}
if [[ -z $exe ]]; then
  if [[ ! -f build-mingw/yearcal.exe ]]; then
    cmake -S . -B build-mingw -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake >/dev/null
    cmake --build build-mingw --target yearcal -j
  fi
  exe=build-mingw/yearcal.exe
fi
program=$(realpath "$program")
exe=$(realpath "$exe")

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  WINEPREFIX=$work/wine wineserver -k >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

# A display of our own: the first free number from 90.
display=90
while [[ -e /tmp/.X11-unix/X$display || -e /tmp/.X$display-lock ]]; do display=$((display + 1)); done
export DISPLAY=:$display
Xvfb "$DISPLAY" -screen 0 800x2800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
xdpyinfo >/dev/null 2>&1 || { cat "$work/xvfb.log"; echo "screenshots: Xvfb did not start" >&2; exit 1; }

# wait_for SECONDS COMMAND...: polls COMMAND until it succeeds.
wait_for() {
  local seconds=$1
  shift
  for _ in $(seq $((seconds * 10))); do "$@" && return 0; sleep 0.1; done
  return 1
}

# --- The Linux program in xterm ---------------------------------------------
# The command, the question with the reply, the question's line end on a
# row of its own (Enter's echo moved the cursor there), the 126 lines of
# 2024's calendar and the next prompt: 130 rows, and one to spare. 48
# columns hold the question with the reply typed after it. The picture
# shows the first 35 rows: the command, the question, January to March.
columns=48 rows=131 shown=35
prompts=$work/prompts
cat >"$work/bashrc" <<RC
PS1='\$ '
PATH=$(dirname "$program"):\$PATH
PROMPT_COMMAND='echo >>"$prompts"'
RC
# -b 0: no inner border, so that the text rows divide the window exactly.
xterm -geometry ${columns}x${rows}+0+0 -b 0 -bg black -fg grey -fa 'DejaVu Sans Mono' -fs 10 \
  -title yearcal-xterm -e env -i HOME="$work" TERM=xterm bash --noprofile --rcfile "$work/bashrc" -i \
  2>"$work/xterm.log" &
pids+=($!)
prompt_count() { [[ -f $prompts ]] && (($(wc -l <"$prompts") >= $1)); }
if ! wait_for 20 prompt_count 1; then
  fail "xterm showed no shell prompt within 20 s"
else
  window=$(xdotool search --name yearcal-xterm | head -1)
  xdotool mousemove --window "$window" 20 20
  xdotool type --delay 40 "$(basename "$program")"
  xdotool key Return
  # The question is up when the program waits to read.
  wait_for 10 pgrep -x "$(basename "$program")" >/dev/null || fail "the program did not start in xterm"
  sleep 1
  xdotool type --delay 80 2024
  xdotool key Return
  wait_for 20 prompt_count 2 || fail "no shell prompt within 20 s of the reply"
  sleep 1
  import -window "$window" "$work/terminal-window.png"
  python3 tests/screens/check_pixels.py terminal "$work/terminal-window.png" "$columns" "$rows" \
    tests/golden/year2024.txt || { cp "$work/terminal-window.png" "$out/"; fail "terminal-window.png"; }
  row_height=$(($(identify -format %h "$work/terminal-window.png") / rows))
  convert "$work/terminal-window.png" -crop "x$((shown * row_height))+0+0" +repage \
    -define png:exclude-chunks=date,time "$out/terminal.png"
  python3 tests/screens/check_pixels.py terminal "$out/terminal.png" "$columns" "$rows" \
    tests/golden/year2024.txt "$shown" || fail "terminal.png"
fi

# --- The Windows program in a console window of its own ----------------------
export WINEPREFIX=$work/wine WINEDEBUG=-all
wineboot -i >/dev/null 2>&1 || true
# A fixed font and size for the console window: 44 columns, 30 rows, as
# wide as its buffer (300 rows), DejaVu Sans Mono 14 pixels high.
console_key='HKCU\Console'
wine reg add "$console_key" /v FaceName /t REG_SZ /d "DejaVu Sans Mono" /f >/dev/null 2>&1
wine reg add "$console_key" /v FontSize /t REG_DWORD /d 0x000e0000 /f >/dev/null 2>&1
wine reg add "$console_key" /v WindowSize /t REG_DWORD /d 0x001e002c /f >/dev/null 2>&1
wine reg add "$console_key" /v ScreenBufferSize /t REG_DWORD /d 0x012c002c /f >/dev/null 2>&1
wineserver -w
(cd "$(dirname "$exe")" && wine start /wait /unix "$exe" 2>"$work/wine.log"
 echo $? >"$work/console-status") &
pids+=($!)
console_window() { window=$(xdotool search --name 'yearcal' 2>/dev/null | grep -v "^$xterm_window\$" | head -1) && [[ -n $window ]]; }
xterm_window=$(xdotool search --name yearcal-xterm 2>/dev/null | head -1 || true)
if ! wait_for 60 console_window; then
  fail "no console window within 60 s"
else
  sleep 2
  xdotool mousemove --window "$window" 20 20
  xdotool type --delay 80 2024
  xdotool key Return
  sleep 3
  if ! xwininfo -id "$window" >/dev/null 2>&1; then
    fail "the console window closed at once, before the calendar could be read"
  else
    import -window "$window" "$out/windows-console.png"
    python3 tests/screens/check_pixels.py console "$out/windows-console.png" ||
      fail "windows-console.png"
    sleep 3
    xwininfo -id "$window" >/dev/null 2>&1 || fail "the console window closed without Enter"
    xdotool key Return
    wait_for 15 bash -c "! xwininfo -id $window >/dev/null 2>&1" ||
      fail "the console window is still open 15 s after Enter"
    wait_for 15 test -s "$work/console-status" &&
      [[ $(cat "$work/console-status") == 0 ]] || fail "wine start /wait did not end with status 0"
  fi
fi

if ((failures)); then
  echo "screenshots: $failures checks failed; the captures are in $out" >&2
  exit 1
fi
echo "screenshots: passed; terminal.png and windows-console.png in $out"
