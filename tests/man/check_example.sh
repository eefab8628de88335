#!/bin/sh
# Renders the man page as a reader sees it (man, else mandoc, else groff)
# and runs its pipe example with sh: it must print "next line", as the page
# says, and leave the question and the calendar in 2024.txt.
# usage: check_example.sh MAN_PAGE YEARCAL GOLDEN_2024
set -eu
page=$1
bin=$(cd "$(dirname "$2")" && pwd)
golden=$3

if man -l /dev/null >/dev/null 2>&1; then
  render() { MANWIDTH=200 MANPAGER=cat PAGER=cat man -l "$page"; }
elif command -v mandoc >/dev/null 2>&1; then
  render() { mandoc -T utf8 -O width=200 "$page"; }
elif command -v groff >/dev/null 2>&1; then
  render() { groff -man -T utf8 -rLL=200n "$page"; }
else
  echo "skipped: no man, mandoc or groff to render the man page"
  exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Without the overstrikes that some renderers use for bold.
render 2>/dev/null | sed "s/.$(printf '\b')//g" >"$work/page"
example=$(sed -n 's/^ *\$ \(printf .*\)$/\1/p' "$work/page")
shown=$(grep -A1 '^ *\$ printf ' "$work/page" | sed -n '2s/^ *//p')
[ -n "$example" ] || { echo "no printf example in the rendered page" >&2; exit 1; }
printf 'example: %s\n' "$example"

got=$(cd "$work" && PATH="$bin:$PATH" sh -c "$example")
[ "$got" = "next line" ] || { echo "the example printed '$got', not 'next line'" >&2; exit 1; }
[ "$shown" = "$got" ] || { echo "the page shows '$shown' after it, not '$got'" >&2; exit 1; }
cmp "$golden" "$work/2024.txt"
echo "man page example: prints 'next line', and 2024.txt holds the calendar"
