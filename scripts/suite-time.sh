#!/usr/bin/env bash
# suite-time.sh [--update-docs] [CORES]: how long the README's test command
# takes on a small machine. It clones this checkout's HEAD into a new folder,
# runs the command there exactly as the README gives it, pinned with taskset
# to CORES processors (default 2), and prints the slowest tests and the
# totals: configuring and building, the test phase (ctest) and the whole
# command. With --update-docs it also writes them, with the date, the commit
# and the machine, into docs/test-time.md, which it writes whole.
# YEARCAL_CPUS picks the processors (a taskset list, such as 6,7); by default
# the first CORES of those this script may run on. Needs git, taskset and
# whatever the test command needs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
update_docs=false
if [[ ${1:-} == --update-docs ]]; then
  update_docs=true
  shift
fi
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

commit=$(git -C "$root" log -1 --format='%h %s')
load_before=$(cut -d' ' -f1 /proc/loadavg)
echo "suite-time: $commit"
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

ctest_started=$(cat "$YEARCAL_CTEST_STARTED")
times=$(sed -nE 's/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: ([^ ]+) \.+ *[A-Za-z*]+.* ([0-9.]+) sec$/\2 \1/p' \
  "$work/log" | sort -rn)
slowest=$(head -n 12 <<<"$times")
# The every-year check's seconds, wherever it comes among the tests.
every_year=$(awk '$2 ~ /^EveryYear\.LeapFlag/ { print $1; exit }' <<<"$times")
echo "slowest tests (seconds, as ctest timed them):"
awk '{ printf "  %7.2f  %s\n", $1, $2 }' <<<"$slowest"
echo "every-year check: ${every_year:-not run} s"
grep -E '^[0-9]+% tests passed' "$work/log" | sed 's/^/  /'
totals=$(awk -v s="$started" -v c="$ctest_started" -v e="$ended" \
  'BEGIN { printf "%.1f %.1f %.1f", c - s, e - c, e - s }')
read -r build_s tests_s whole_s <<<"$totals"
printf 'configure and build: %6.1f s\ntest phase:          %6.1f s\nwhole command:       %6.1f s\n' \
  "$build_s" "$tests_s" "$whole_s"

$update_docs || exit 0
# The targets, on 2 processors: the whole command and its test phase.
target_whole=20 target_tests=10
verdict() { awk -v s="$1" -v t="$2" 'BEGIN { print (s <= t ? "met" : "missed") }'; }
every_year_row="every-year check (\`EveryYear.LeapFlag...\`), as ctest timed it"
cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
{
  echo "# How long the test command takes"
  echo
  echo "The README's test command, timed by \`scripts/suite-time.sh --update-docs $cores\` on" \
       "$(date -u '+%Y-%m-%d %H:%M UTC') at commit ${commit%% *}, in a fresh clone of that" \
       "commit pinned to processors $cpus of the $(nproc --all) of" \
       "${cpu:-an unknown processor}, $(uname -s) $(uname -r); load average (1 minute)" \
       "$load_before at the start and $(cut -d' ' -f1 /proc/loadavg) at the end. The script" \
       "writes this page whole: nothing in it is by hand."
  echo
  echo '```sh'
  echo "$test_command"
  echo '```'
  echo
  if ((cores == 2)); then
    echo "| part of the test command | seconds | target | |"
    echo "|---|---|---|---|"
    echo "| configure and build | $build_s | | |"
    echo "| test phase (ctest) | $tests_s | at most $target_tests | $(verdict "$tests_s" "$target_tests") |"
    echo "| whole command | $whole_s | at most $target_whole | $(verdict "$whole_s" "$target_whole") |"
    echo "| $every_year_row | ${every_year:-not run} | | |"
  else
    echo "The targets, at most $target_whole s for the whole command and $target_tests s for its" \
         "test phase, are for 2 processors."
    echo
    echo "| part of the test command | seconds |"
    echo "|---|---|"
    echo "| configure and build | $build_s |"
    echo "| test phase (ctest) | $tests_s |"
    echo "| whole command | $whole_s |"
    echo "| $every_year_row | ${every_year:-not run} |"
  fi
  echo
  echo "| slowest tests, as ctest timed them | seconds |"
  echo "|---|---|"
  head -n 5 <<<"$slowest" | awk '{ printf "| `%s` | %.1f |\n", $2, $1 }'
} >"$root/docs/test-time.md"
echo "suite-time: written into docs/test-time.md"
