# shellcheck shell=bash
# Sourced by .ci/run, which sets `logs` to the folder for the steps' logs
# first; and by tests/build/check_ci_steps.sh.
#
# Steps that run side by side: each has build and temporary folders of its
# own, and its output goes to a log, printed whole if it fails; the others
# are then stopped. Each runs in a process group of its own (set -m), so
# that stopping it stops what it started. A new step that needs nothing
# from the others: a function, and `begin NAME function` with the others.
# A step's temporary folders and files, and those of the steps that CI's
# own shell runs: `remove_at_end PATH...` once made, and they are removed when the
# step ends, however it ends. (begin sets each step's EXIT trap, which a
# trap set in the step would replace.) A step's status is the one its trap
# writes, not wait's: bash forgets a finished job's status once it starts
# a child that the kernel gives the same pid, and with 32768 pids a run of
# CI goes round them (wait then says 127, "not a child").
logs=${logs:?the folder for the logs, set before this file is sourced}
declare -A pids=() started=()
to_remove=()
remove_at_end() { to_remove+=("$@"); }
# In the step's own shell: nothing of CI's own to remove there.
run_step() {
  local name=$1
  shift
  to_remove=()
  trap 'status=$?; rm -rf "${to_remove[@]}" || true; echo "$status $SECONDS" >"$logs/$name.ended"' EXIT
  "$@"
}
begin() {
  local name=$1
  shift
  started[$name]=$SECONDS
  (set -euo pipefail; run_step "$name" "$@") </dev/null >"$logs/$name.log" 2>&1 &
  pids[$name]=$!
  echo "== started beside the rest: $name (log: $logs/$name.log)"
}
finish() {
  local name status ended
  for name; do
    wait "${pids[$name]}" 2>/dev/null || true
    unset "pids[$name]"
    status="ended without its trap" ended=$SECONDS
    [[ -s $logs/$name.ended ]] && read -r status ended <"$logs/$name.ended"
    if [[ $status != 0 ]]; then
      echo "== FAILED: $name, status $status; its log:"
      cat "$logs/$name.log"
      exit 1
    fi
    echo "== passed: $name, in $((ended - started[$name])) s"
  done
}
stop_the_rest() {
  local pid
  for pid in "${pids[@]}"; do kill -TERM -- "-$pid" 2>/dev/null || true; done
}
trap 'stop_the_rest; rm -rf "${to_remove[@]}"' EXIT
trap 'exit 130' INT TERM
set -m
