#!/usr/bin/env bash
# check_ci_steps.sh SOURCE_DIR: CI's steps run side by side (.ci/steps.sh)
# pass or fail by their own status, even once the kernel has given a
# finished step's pid to another child of CI's shell, as it does when a run
# goes round the pids. That reuse is made on purpose in a pid namespace of
# its own, by setting the namespace's last pid. Skipped without root or a
# pid namespace.
set -euo pipefail
source_dir=$(realpath "$1")
skip() { echo "skipped: $*"; exit 0; }
((EUID == 0)) || skip "needs root, for a pid namespace of its own"
command -v unshare >/dev/null || skip "unshare not found"
unshare --pid --fork --mount-proc true 2>/dev/null || skip "no pid namespace can be made here"

# In the namespace: CI's shell with two steps, one that passes and one that
# fails with status 3. Both have ended, and the kernel has given each one's
# pid to a command that the shell ran, before either is finished.
inside=$(cat <<'SH'
set -euo pipefail
logs=$(mktemp -d)
source "$1/.ci/steps.sh"
trap 'stop_the_rest; rm -rf "$logs"' EXIT
begin good true
begin bad exit 3
for name in good bad; do
  for ((tenths = 0; tenths < 100; ++tenths)); do
    [[ -e $logs/$name.ended ]] && break
    sleep 0.1
  done
done
sleep 0.2
for name in good bad; do
  echo $((pids[$name] - 1)) >/proc/sys/kernel/ns_last_pid
  sh -c 'echo $$ >"$1"' sh "$logs/reused"
  [[ $(<"$logs/reused") == "${pids[$name]}" ]] || { echo "the pid of $name was not reused"; exit 1; }
done
finish good
finish bad
SH
)
status=0
out=$(timeout 60 unshare --pid --fork --mount-proc bash -c "$inside" inside "$source_dir" 2>&1) || status=$?
problems=0
problem() { echo "FAIL ci steps: $*"; problems=$((problems + 1)); }
((status == 1)) || problem "the run ended with status $status, not 1 for the failing step"
grep -q '^== passed: good, in ' <<<"$out" || problem "the passing step did not pass"
grep -qx '== FAILED: bad, status 3; its log:' <<<"$out" || problem "the failing step did not fail with its status"
if ((problems)); then
  printf '  run: %s\n' "${out//$'\n'/$'\n'  run: }"
  exit 1
fi
echo "ci steps: each step ends with its own status, though the kernel gave its pid to another command"
