#!/usr/bin/env bash
# check_ci_release.sh SOURCE_DIR: CI's release step (.ci/releases), run as
# CI runs it (make -f .ci/Makefile releases) and made to fail on purpose,
# leaves no mount, no disorderfs and no folder behind. Its second release
# fails inside the shuffled mount, once by failing and once by being
# stopped there by the step's time limit (.ci/step: timeout's SIGTERM to
# the step's process group). Each run is in a mount namespace of its own
# with /tmp and /var/tmp empty, so that whatever it leaves is there to see,
# and goes with the namespace. Skipped without root, a mount namespace,
# disorderfs and FUSE, or where SOURCE_DIR is not a git checkout.
set -euo pipefail
source_dir=$(realpath "$1")
skip() { echo "skipped: $*"; exit 0; }
((EUID == 0)) || skip "needs root, for a mount namespace of its own"
for tool in unshare disorderfs fusermount mountpoint git make timeout; do
  command -v "$tool" >/dev/null || skip "$tool not found"
done
[[ $(git -C "$source_dir" rev-parse --show-toplevel 2>/dev/null) == "$source_dir" ]] ||
  skip "$source_dir is not a git checkout"
[[ -d /mnt ]] || skip "no /mnt to mount the work folder on"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A clone with this tree's CI, no refusal checks, and a release.sh that
# passes at once in the first release and, in the second, marks that it
# runs in the shuffled mount with its process group, the step's, then fails
# or waits to be stopped.
git clone -q "$source_dir" "$work/repo"
cp "$source_dir/.ci/releases" "$source_dir/.ci/Makefile" "$source_dir/.ci/step" "$work/repo/.ci/"
printf '#!/bin/sh\n' >"$work/repo/tests/build/check_release.sh"
cat >"$work/repo/scripts/release.sh" <<'SH'
#!/usr/bin/env bash
(($# == 0)) && exit 0
read -r stat </proc/$$/stat
read -r _ _ group _ <<<"${stat##*) }"  # state, parent, group
mountpoint -q . && echo "$group" >"$YEARCAL_TEST_MARK"
[[ $YEARCAL_TEST_END == fail ]] && exit 1
sleep 60
SH
git -C "$work/repo" -c user.name=check -c user.email=check@localhost commit -qam "a release that fails"

# In the namespace: the work folder on /mnt, then /tmp and /var/tmp empty;
# the step run as CI runs it, for 45 s at most; then what it left. Status
# 77: no FUSE mount can be made here.
inside=$(cat <<'SH'
set -euo pipefail
work=$1 end=$2
# The namespace began with a copy of the machine's mounts: a CI run's own
# shuffled mount, made beside this test, is no leftover of this one.
before=$(grep " - fuse.disorderfs " /proc/self/mountinfo || true)
mount -t tmpfs tmpfs /mnt
mkdir /mnt/work
mount --bind "$work" /mnt/work
mount -t tmpfs tmpfs /tmp
mount -t tmpfs tmpfs /var/tmp
mkdir /tmp/probe-from /tmp/probe-to
disorderfs /tmp/probe-from /tmp/probe-to >/dev/null 2>&1 || exit 77
fusermount -u /tmp/probe-to
rm -r /tmp/probe-from /tmp/probe-to

export YEARCAL_TEST_MARK=/mnt/work/mark YEARCAL_TEST_END=$end
# Not the results of the CI run that may be running this test.
unset YEARCAL_CI_OUT MAKEFLAGS MFLAGS MAKELEVEL
cd /mnt/work/repo
# Running: neither gone nor ended and waiting to be reaped.
running() {
  local stat
  read -r stat 2>/dev/null <"/proc/$1/stat" || return 1
  stat=${stat##*) }
  [[ ${stat%% *} != Z ]]
}
problems=0
problem() { echo "FAIL ci release, $end: $*"; problems=$((problems + 1)); }
# make in a process group of its own (set -m), as a step's timeout makes
# one for the step: a step left in make's is stopped with make.
set -m
make -f .ci/Makefile -O releases >/mnt/work/step.log 2>&1 &
make=$!
set +m
group=
for ((tenths = 0; tenths < 450; ++tenths)); do
  running "$make" || break
  if [[ $end == stop && -z $group && -s /mnt/work/mark ]]; then
    # The step's group is led by its timeout, and SIGALRM is what that
    # timeout's timer sends it: the step's time limit, reached now.
    group=$(cat /mnt/work/mark)
    leader=$(cat "/proc/$group/comm" 2>/dev/null || true)
    if [[ $group != "$make" && $leader == timeout ]]; then
      kill -ALRM "$group"
    else
      problem "the step's process group is led by '$leader', not by a timeout of its own"
      kill -TERM -- "-$make"
    fi
  fi
  sleep 0.1
done
if running "$make"; then
  echo "the step still ran after 45 s; killed"
  kill -KILL -- "-$make"
  [[ -z $group || $group == "$make" ]] || kill -KILL -- "-$group" 2>/dev/null || true
fi
status=0
wait "$make" || status=$?

[[ -s /mnt/work/mark ]] || problem "the planted failure did not come in the shuffled mount"
((status != 0)) || problem "make passed the step"
case $end in
  fail) verdict='== FAILED: releases, status 1, after ' ;;
  stop) verdict='== TIMED OUT: releases, stopped at its limit of ' ;;
esac
grep -qF "$verdict" /mnt/work/step.log || problem "the step's last line is not '$verdict...'"
# Its disorderfs may take a moment to go once unmounted.
mine=$(readlink /proc/self/ns/mnt)
for ((tenths = 0; tenths < 30; ++tenths)); do
  left=()
  for p in /proc/[0-9]*; do
    if [[ $(cat "$p/comm" 2>/dev/null) == disorderfs &&
          $(readlink "$p/ns/mnt" 2>/dev/null) == "$mine" ]]; then
      left+=("${p#/proc/}")
    fi
  done
  ((${#left[@]} == 0)) && break
  sleep 0.1
done
mounts=$(grep " - fuse.disorderfs " /proc/self/mountinfo | grep -vxF -e "$before" || true)
[[ -z $mounts ]] || problem "mounts left: $mounts"
if ((${#left[@]})); then
  problem "disorderfs still running: ${left[*]}"
  while read -r _ _ _ _ point _; do fusermount -uz "$point" || true; done <<<"$mounts"
  kill -KILL "${left[@]}" 2>/dev/null || true
fi
folders=$(find /tmp /var/tmp -mindepth 1 -maxdepth 1)
[[ -z $folders ]] || problem "folders left: $(tr "\n" " " <<<"$folders")"
if ((problems)); then
  sed "s/^/  step: /" /mnt/work/step.log
  exit 1
fi
echo "ci release, $end, in the shuffled mount: $(grep -F "$verdict" /mnt/work/step.log)"
echo "ci release, $end: no mount, process or folder left"
SH
)
# Both at once, each with a work folder of its own.
declare -A runs=()
for end in fail stop; do
  mkdir "$work/$end"
  git clone -q "$work/repo" "$work/$end/repo"
  unshare -m --propagation private bash -c "$inside" inside "$work/$end" "$end" &
  runs[$end]=$!
done
failures=0 skipped=0
for end in fail stop; do
  status=0
  wait "${runs[$end]}" || status=$?
  if ((status == 77)); then
    skipped=1
  elif ((status != 0)); then
    failures=$((failures + 1))
  fi
done
((skipped == 0)) || skip "disorderfs cannot mount here (FUSE)"
((failures == 0))
