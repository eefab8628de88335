#!/bin/sh
# memcheck.sh VALGRIND PROGRAM REPLY STATUS: runs PROGRAM under valgrind's
# memcheck with REPLY on standard input; passes when memcheck finds nothing
# and the program ends with STATUS.
valgrind=$1 program=$2 reply=$3 expected=$4
printf '%s' "$reply" | "$valgrind" -q --error-exitcode=99 --leak-check=full \
  --errors-for-leak-kinds=definite,indirect "$program" >/dev/null
status=$?
if [ "$status" -ne "$expected" ]; then
  echo "memcheck: reply '$reply' ended with status $status, expected $expected" >&2
  exit 1
fi
