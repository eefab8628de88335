#!/usr/bin/env bash
# check_ci_steps.sh SOURCE_DIR: every step of CI counts and has a time limit.
# - Each step of .ci/Makefile runs under .ci/step with a limit, in seconds,
#   and its failure fails make: each is run, with its prerequisites, by a
#   stand-in for .ci/step that fails that step alone; and no recipe goes on
#   past a command's failure (|| true, set +e, || echo without exit).
# - .ci/step arms the limit: a step that outlives it is stopped, and says
#   so; a step that fails gives its status.
# - .ci/run fails, and says which step failed, when make does: run with
#   stand-ins for make and for the installed packages' and locales' queries.
set -euo pipefail
source_dir=$(realpath "$1")
command -v make >/dev/null || { echo "skipped: make not found"; exit 0; }
# Not the settings of a make or a CI run that may be running this test.
unset YEARCAL_CI_OUT YEARCAL_CI_STEPS MAKEFLAGS MFLAGS MAKELEVEL
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL ci steps: $*"; failures=$((failures + 1)); }
cd "$source_dir"

# The stand-in for .ci/step: called as .ci/step is, NAME LIMIT SCRIPT, it
# notes the step and its limit, and fails the step named in
# YEARCAL_TEST_FAIL; make's own $(shell ...) calls go to sh.
cat >"$work/step" <<'SH'
#!/bin/sh
[ "$1" = -c ] && exec /bin/sh "$@"
echo "$1 $2" >>"$YEARCAL_TEST_LOG"
[ "$1" != "$YEARCAL_TEST_FAIL" ]
SH
chmod +x "$work/step"
mapfile -t steps < <(make -s -f .ci/Makefile print-steps | tr ' ' '\n')
((${#steps[@]} > 0)) || fail "no steps in .ci/Makefile"
for step in "${steps[@]}"; do
  log=$work/$step.log
  status=0
  YEARCAL_TEST_LOG=$log YEARCAL_TEST_FAIL=$step \
    make -f .ci/Makefile -k "$step" SHELL="$work/step" >"$work/make.out" 2>&1 || status=$?
  if ((status == 0)); then
    fail "$step failed and make passed"
  elif grep -q '(ignored)' "$work/make.out"; then
    fail "make ignored a failure: $(grep '(ignored)' "$work/make.out")"
  fi
  grep -q "^$step " "$log" 2>/dev/null || fail "$step: its recipe was not run by .ci/step"
  while read -r name limit; do
    [[ $limit =~ ^[1-9][0-9]*$ ]] || fail "$name has no time limit in seconds: '$limit'"
  done <"$log"
done

# Nor does a recipe let a command fail unseen.
if swallowed=$(grep -nE -e $'^\t.*\\|\\| *(true|:) *($|[;)])' \
  -e $'^\t(.*[;&|[:space:]])?set +\\+[a-z]*e' .ci/Makefile); then
  fail "a recipe of .ci/Makefile goes on past a failure: $swallowed"
fi
# Nor by an alternative that only says so (|| echo, on its line or the
# next) and does not exit: a "note:" is the one kind of message meant so.
swallowed=$(awk '/^\t/ {
    line = pending $0; pending = ""
    if (line ~ /\|\| *$/) { pending = line " "; next }
    if (line ~ /\|\|[ \t]*(echo|printf)/ && line !~ /exit/ && line !~ /(echo|printf) +"note: /) print NR ": " line
  }' .ci/Makefile)
[[ -z $swallowed ]] || fail "a recipe of .ci/Makefile only says that a command failed: $swallowed"

# .ci/step: a limit of 1 s ends a step that sleeps, a failed step's status
# is its own.
started=$SECONDS
status=0
.ci/step sleeper 1 'sleep 30' >"$work/sleeper.out" 2>&1 || status=$?
if ((status != 124 || SECONDS - started > 8)) || ! grep -q '^== TIMED OUT: sleeper' "$work/sleeper.out"; then
  fail ".ci/step with a limit of 1 s: status $status after $((SECONDS - started)) s: $(cat "$work/sleeper.out")"
fi
status=0
.ci/step failing 30 'exit 3' >"$work/failing.out" 2>&1 || status=$?
if ((status != 3)) || ! grep -q '^== FAILED: failing, status 3' "$work/failing.out"; then
  fail ".ci/step of a step that fails with 3: status $status: $(cat "$work/failing.out")"
fi

# .ci/run, with every package installed, the locale there, and a make whose
# step "broken" fails.
mkdir "$work/bin" "$work/tmp"
cat >"$work/bin/dpkg-query" <<'SH'
#!/bin/sh
echo 'install ok installed'
SH
cat >"$work/bin/locale" <<'SH'
#!/bin/sh
echo de_DE.utf8
SH
cat >"$work/bin/npm" <<'SH'
#!/bin/sh
SH
cat >"$work/bin/make" <<'SH'
#!/bin/sh
case " $* " in
  *" print-steps "*) echo fine broken ;;
  *)
    now=$(date +%s)
    echo "$now 1 0" >"$YEARCAL_CI_OUT/results/fine"
    echo "$now 1 2" >"$YEARCAL_CI_OUT/results/broken"
    exit 2 ;;
esac
SH
chmod +x "$work/bin"/*
status=0
PATH=$work/bin:$PATH TMPDIR=$work/tmp bash .ci/run </dev/null >"$work/run.out" 2>&1 || status=$?
if ((status == 0)) || ! grep -q 'broken *FAILED, status 2' "$work/run.out" ||
  ! grep -q '^== CI FAILED' "$work/run.out"; then
  fail ".ci/run with a failed step: status $status: $(cat "$work/run.out")"
fi

((failures == 0)) || exit 1
echo "ci steps: ${#steps[@]} steps, each under .ci/step with a limit, each failure failing make;" \
  ".ci/step stops a step at its limit; .ci/run fails with a step"
