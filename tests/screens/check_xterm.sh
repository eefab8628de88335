#!/usr/bin/env bash
# check_xterm.sh [PROGRAM]: what a real xterm shows of the calendar. Under
# Xvfb, one xterm per width (13, 15, 20, 21, 48 columns) and year (2024,
# -2147483648), all at once: the reply comes from a pipe, the calendar goes
# to the terminal, and xterm's own print-screen writes what it shows, cell
# by cell with its colours. check_xterm_screen.py then checks that every
# character of the year's golden file is there, in order, blue on bright
# white. PROGRAM defaults to build/yearcal. Needs xvfb, xterm, xfonts-base
# (the 5x7 font) and python3.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
program=$(realpath "${1:-$root/build/yearcal}")
[[ -x $program ]] || { echo "check_xterm: no program at $program" >&2; exit 1; }

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# A display of our own.
source "$root/tests/screens/xvfb.sh"
start_xvfb "$work" 1000x4200x24 || exit 1

# The run inside the xterm: the calendar, then print-screen, then a wait
# until the screen's file is complete (the printer command renames it when
# done), so that xterm ends only after it has written it.
cat >"$work/inside.sh" <<'SH'
printf '%s\n' "$2" | env -u NO_COLOR TERM=xterm "$1"
printf '\033[i'
while [ ! -e "$3" ]; do sleep 0.05; done
SH

years=(2024 -2147483648)
widths=(13 15 20 21 48)
xterms=()
for year in "${years[@]}"; do
  for width in "${widths[@]}"; do
    screen=$work/screen-$width$year.txt
    # A tall window keeps the whole calendar on the screen, unscrolled.
    timeout 60 xterm -fn 5x7 -geometry "${width}x300+0+0" \
      -xrm "XTerm*printerCommand: cat > '$screen.part' && mv '$screen.part' '$screen'" \
      -xrm 'XTerm*printAttributes: 2' \
      -e sh "$work/inside.sh" "$program" "$year" "$screen" 2>"$work/xterm-$width$year.log" &
    xterms+=($!)
  done
done
pids+=("${xterms[@]}")
for pid in "${xterms[@]}"; do wait "$pid" || true; done

failures=0
for year in "${years[@]}"; do
  for width in "${widths[@]}"; do
    screen=$work/screen-$width$year.txt
    golden=$root/tests/golden/year$year.txt
    if [[ ! -s $screen ]]; then
      echo "FAIL xterm $width columns, $year: no print-screen within 60 s" >&2
      cat "$work/xterm-$width$year.log" >&2
      failures=$((failures + 1))
    elif ! python3 "$root/tests/screens/check_xterm_screen.py" "$screen" "$width" "$golden"; then
      failures=$((failures + 1))
    fi
  done
done
if ((failures)); then
  echo "check_xterm: $failures of $((${#years[@]} * ${#widths[@]})) screens wrong" >&2
  exit 1
fi
echo "check_xterm: every character of the calendars of ${years[*]}, blue on bright white," \
  "in xterms ${widths[*]} columns wide"
