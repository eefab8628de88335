# shellcheck shell=bash
# Sourced by the scripts that need a display of their own (bash), with what
# else they share: a wait for something to happen, and the cleanup.

# start_xvfb WORK SCREEN: starts Xvfb with one screen of SCREEN (such as
# 800x2800x24) on a free display number, which Xvfb picks and names once it
# accepts connections, so that runs started at the same moment each get
# their own. Exports DISPLAY, adds the server's pid to the array pids and
# keeps its log in WORK; fails, saying why, when it does not start.
start_xvfb() {
  local work=$1 screen=$2 number=
  mkfifo "$work/display"
  Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  pids+=($!)
  read -r -t 30 number <"$work/display" || true
  if [[ ! $number =~ ^[0-9]+$ ]]; then
    cat "$work/xvfb.log" >&2
    echo "${0##*/}: Xvfb did not start" >&2
    return 1
  fi
  export DISPLAY=:$number
}

# wait_for SECONDS COMMAND...: polls COMMAND until it succeeds, for at most
# SECONDS: a wait for something to happen, not for a set time.
wait_for() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.05
  done
}

# kill_children PID...: ends each that is still a child of this shell,
# the last started first (an xterm before the display it draws on). One that
# has ended was reaped, and its pid may be another program's by now: the
# machine goes round its pids in a busy CI run. SIGTERM, then SIGKILL for
# one still there after 5 s: xterm can hang in its SIGTERM handler, asleep
# on a lock, once its display is gone, and would outlive the run.
kill_children() {
  local pid stat ppid i mine=()
  for pid; do
    read -r stat 2>/dev/null <"/proc/$pid/stat" || continue
    read -r _ ppid _ <<<"${stat##*) }"
    if ((ppid == BASHPID)); then mine+=("$pid"); fi
  done
  for ((i = ${#mine[@]} - 1; i >= 0; i--)); do kill "${mine[i]}" 2>/dev/null || true; done
  for pid in "${mine[@]}"; do
    wait_for 5 ended "$pid" || kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
}

# ended PID: whether a child of this shell has ended (a zombie until reaped).
ended() {
  local stat
  ! read -r stat 2>/dev/null <"/proc/$1/stat" || [[ ${stat##*) } == Z* ]]
}
