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
# YEARCAL_EXE; the tests' build/tests/yearcal_procstate (or
# YEARCAL_PROCSTATE) tells when the program waits for its reply. Needs
# xvfb, xterm, xdotool, imagemagick, fonts-dejavu-core, x11-utils, wine and
# python3. On a failed check the captures stay in OUTDIR.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${1:-$(mktemp -d /tmp/yearcal-screenshots.XXXXXX)}")
cd "$root"
mkdir -p "$out"
echo "screenshots: writing to $out"

fail() { echo "screenshots: FAIL: $*" >&2; failures=$((failures + 1)); }
failures=0

jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
program=${YEARCAL_PROGRAM:-}
if [[ -z $program ]]; then
  [[ -x build/yearcal ]] ||
    { cmake --preset default >/dev/null && cmake --build build --target yearcal -j "$jobs"; }
  program=build/yearcal
fi
exe=${YEARCAL_EXE:-}
if [[ -z $exe ]]; then
  if [[ ! -f build-mingw/yearcal.exe ]]; then
    cmake --preset mingw >/dev/null
    cmake --build build-mingw --target yearcal -j "$jobs"
  fi
  exe=build-mingw/yearcal.exe
fi
procstate=${YEARCAL_PROCSTATE:-}
if [[ -z $procstate ]]; then
  [[ -x build/tests/yearcal_procstate ]] ||
    { cmake --preset default >/dev/null &&
      cmake --build build --target yearcal_procstate -j "$jobs"; }
  procstate=build/tests/yearcal_procstate
fi
program=$(realpath "$program")
procstate=$(realpath "$procstate")
exe=$(realpath "$exe")

# A display of our own, which another run at the same moment does not
# share (start_xvfb); wait_for, and kill_children for the end.
source tests/screens/xvfb.sh
work=$(mktemp -d)
pids=()
cleanup() {
  kill_children "${pids[@]}"
  WINEPREFIX=$work/wine wineserver -k >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

start_xvfb "$work" 800x2800x24 || exit 1

# The first visible window whose name matches, once one is mapped.
mapped_window() { timeout "$1" xdotool search --sync --onlyvisible --name "$2" 2>/dev/null | head -1; }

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
echo \$\$ >"$work/shell.pid"
RC
# -b 0: no inner border, so that the text rows divide the window exactly.
xterm -geometry ${columns}x${rows}+0+0 -b 0 -bg black -fg grey -fa 'DejaVu Sans Mono' -fs 10 \
  -title yearcal-xterm -e env -i HOME="$work" TERM=xterm bash --noprofile --rcfile "$work/bashrc" -i \
  2>"$work/xterm.log" &
pids+=($!)
prompt_count() { [[ -f $prompts ]] && (($(wc -l <"$prompts") >= $1)); }

# The program the shell in xterm runs: the process in the shell's session
# (the terminal's own, which no other run shares) other than the shell.
shell_child=
find_shell_child() {
  local stat line fields
  for stat in /proc/[0-9]*/stat; do
    # 2> first: bash applies redirections in order, and a process that ended
    # since the glob has no stat to open.
    read -r line 2>/dev/null <"$stat" || continue
    read -r -a fields <<<"${line##*) }"  # state, parent, group, session, ...
    if [[ ${fields[3]} == "$shell" && ${stat//[^0-9]/} != "$shell" ]]; then
      shell_child=${stat//[^0-9]/}
      return 0
    fi
  done
  return 1
}
# Waiting for the reply, asleep in a read or a select, as the tests'
# yearcal_procstate judges it: the question is out, ahead of anything
# typed now.
reads_reply() { "$procstate" "$shell_child"; }
gone() { [[ ! -e /proc/$1 ]]; }
# The whole window is checked; the picture kept is its first rows, checked too.
capture_terminal() {
  import -window "$window" "$work/terminal-window.png" &&
    python3 tests/screens/check_pixels.py terminal "$work/terminal-window.png" "$columns" "$rows" \
      tests/golden/year2024.txt >"$work/terminal-check.log" || return 1
  local row_height=$(($(identify -format %h "$work/terminal-window.png") / rows))
  convert "$work/terminal-window.png" -crop "x$((shown * row_height))+0+0" +repage \
    -define png:exclude-chunks=date,time "$out/terminal.png" &&
    python3 tests/screens/check_pixels.py terminal "$out/terminal.png" "$columns" "$rows" \
      tests/golden/year2024.txt "$shown" >>"$work/terminal-check.log"
}

window=$(mapped_window 20 '^yearcal-xterm$')
if [[ -z $window ]] || ! wait_for 20 prompt_count 1; then
  fail "xterm showed no shell prompt within 20 s"
else
  shell=$(cat "$work/shell.pid")
  xdotool mousemove --window "$window" 20 20
  xdotool type --delay 40 "$(basename "$program")"
  xdotool key Return
  if ! wait_for 10 find_shell_child || ! wait_for 10 reads_reply; then
    fail "the program did not start in xterm, or did not wait for a reply"
  else
    xdotool type --delay 80 2024
    xdotool key Return
    wait_for 20 gone "$shell_child" || fail "the program did not end within 20 s of the reply"
    wait_for 20 prompt_count 2 || fail "no shell prompt within 20 s of the reply"
    # xterm draws on its own time: the picture is taken until it shows the
    # whole run, and the last one kept if it never does.
    if ! wait_for 20 capture_terminal; then
      cat "$work/terminal-check.log"
      cp "$work/terminal-window.png" "$out/" 2>/dev/null || true
      fail "terminal.png"
    fi
    cat "$work/terminal-check.log"
  fi
fi

# --- The Windows program in a console window of its own ----------------------
export WINEPREFIX=$work/wine WINEDEBUG=-all
# Wine's start-up messages, shown only when a check fails.
wineboot -i >"$work/wine-startup.log" 2>&1 || true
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
# The window is named after the program's path; this display has no other.
console_shows() {
  import -window "$window" "$work/console.png" &&
    python3 tests/screens/check_pixels.py console-shows "$1" "$work/console.png"
}
window=$(mapped_window 60 'yearcal\.exe$')
if [[ -z $window ]]; then
  fail "no console window within 60 s"
elif ! wait_for 30 console_shows question; then
  fail "the console window did not show the question within 30 s"
else
  xdotool mousemove --window "$window" 20 20
  xdotool type --delay 80 2024
  xdotool key Return
  if ! wait_for 30 console_shows ending; then
    fail "the console window did not show the end of the run within 30 s"
  else
    cp "$work/console.png" "$out/windows-console.png"
    python3 tests/screens/check_pixels.py console "$out/windows-console.png" ||
      fail "windows-console.png"
    # A program that did not wait would be gone by now, and its window with it.
    xwininfo -id "$window" >/dev/null 2>&1 || fail "the console window closed without Enter"
    xdotool key Return
    wait_for 15 bash -c "! xwininfo -id $window >/dev/null 2>&1" ||
      fail "the console window is still open 15 s after Enter"
    if ! wait_for 15 test -s "$work/console-status" || [[ $(cat "$work/console-status") != 0 ]]; then
      fail "wine start /wait did not end with status 0"
    fi
  fi
fi

if ((failures)); then
  for log in wine-startup.log wine.log; do
    if [[ -s $work/$log ]]; then
      echo "screenshots: $log:" >&2
      cat "$work/$log" >&2
    fi
  done
  echo "screenshots: $failures checks failed; the captures are in $out" >&2
  exit 1
fi
echo "screenshots: passed; terminal.png and windows-console.png in $out"
