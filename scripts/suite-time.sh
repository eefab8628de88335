#!/usr/bin/env bash
# suite-time.sh [CORES]: how long the README's test command takes on a small
# machine. It clones this checkout's HEAD into a new folder, runs the
# command there exactly as the README gives it, pinned with taskset to CORES
# processors (default 2), and prints the slowest tests and the totals:
# configuring and building, the test phase (ctest) and the whole command.
# YEARCAL_CPUS picks the processors (a taskset list, such as 6,7); by default
# the first CORES of those this script may run on. Needs git, taskset and
# whatever the test command needs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cores=${1:-2}
cpus=${YEARCAL_CPUS:-$(python3 -c 'import os, sys
print(",".join(map(str, sorted(os.sched_getaffinity(0))[:int(sys.argv[1])])))' "$cores")}

# The README's test command, found as .ci/run finds it.
test_command=$(grep -m1 -E '^cmake .*ctest ' "$root/README.md")

work=$(mktemp -d /tmp/yearcal-suite-time.XXXXXX)
trap 'rm -rf "$work"' EXIT
git clone -q --no-checkout "$root" "$work/yearcal"
git -C "$work/yearcal" checkout -q --detach "$(git -C "$root" rev-parse HEAD)"

# ctest notes when it starts, so that the build and the tests are timed
# apart without changing a letter of the command.
export YEARCAL_CTEST_STARTED=$work/ctest-started
ctest() { date +%s.%N >"$YEARCAL_CTEST_STARTED"; command ctest "$@"; }
export -f ctest

echo "suite-time: $(git -C "$root" log -1 --format='%h %s')"
echo "suite-time: on processors $cpus of $(nproc --all), load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "suite-time: $test_command"
started=$(date +%s.%N)
status=0
(cd "$work/yearcal" && taskset -c "$cpus" bash -euo pipefail -c "$test_command") >"$work/log" 2>&1 ||
  status=$?
ended=$(date +%s.%N)

if ((status != 0)); then
  cat "$work/log"
  echo "suite-time: the test command failed with status $status" >&2
  exit "$status"
fi

# The slowest, and the every-year check wherever it comes.
echo "slowest tests (seconds, as ctest timed them), and the every-year check:"
sed -nE 's/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: ([^ ]+) \.+ *[A-Za-z*]+.* ([0-9.]+) sec$/\2 \1/p' "$work/log" |
  sort -rn | awk 'NR <= 12 || $2 ~ /^EveryYear\./ { printf "  %7.2f  %s\n", $1, $2 }'
grep -E '^[0-9]+% tests passed' "$work/log" | sed 's/^/  /'
ctest_started=$(cat "$YEARCAL_CTEST_STARTED")
awk -v s="$started" -v c="$ctest_started" -v e="$ended" 'BEGIN {
  printf "configure and build: %6.1f s\ntest phase:          %6.1f s\nwhole command:       %6.1f s\n",
         c - s, e - c, e - s }'
