#!/usr/bin/env bash
# Lints the man page; any message from either tool fails.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$( { mandoc -Tlint -Wall man/yearcal.1; groff -man -ww -z man/yearcal.1; } 2>&1 )
if [[ -n $out ]]; then
  echo "$out"
  exit 1
fi
echo "man page: clean"
