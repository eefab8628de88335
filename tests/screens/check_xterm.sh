#!/usr/bin/env bash
# check_xterm.sh [PROGRAM]: what a real xterm shows of the calendar. Under
# Xvfb, one xterm per width (13, 15, 20, 21, 48 columns) and year (2024,
# -2147483648), all at once: the reply comes from a pipe, the calendar goes
# to the terminal, and xterm's own print-screen writes what it shows, cell
# by cell with its colours. check_xterm_screen.py then checks that every
# character of the year's golden file is there, in order, blue on bright
# white. Beside them, one xterm per width (13, 15, 20, 48) on a black
# background shows 2024, and check_xterm_field.py reads a picture of it
# cell by cell: every row of the calendar is white across the field, the
# blank cells at the rows' ends included, which print-screen leaves out.
# PROGRAM defaults to build/yearcal. Needs xvfb, xterm, xfonts-base (the
# 5x7 and 6x13 fonts), imagemagick and python3.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
program=$(realpath "${1:-$root/build/yearcal}")
[[ -x $program ]] || { echo "check_xterm: no program at $program" >&2; exit 1; }

# A display of our own (start_xvfb); wait_for, and kill_children for the end.
source "$root/tests/screens/xvfb.sh"
work=$(mktemp -d)
pids=()
cleanup() {
  kill_children "${pids[@]}"
  rm -rf "$work"
}
trap cleanup EXIT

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

# The field's xterms, to the right of those, side by side: a window that
# another covers would be pictured with the other's pixels. The 6x13 font,
# no inner border and no scroll bar put cell (c, r) at pixels x = 6c..6c+5,
# y = 13r..13r+12 of the window. Each run writes DONE when the calendar is
# out, and its xterm stays until the picture is taken (TAKEN).
cat >"$work/inside-field.sh" <<'SH'
printf '%s\n' "$2" | env -u NO_COLOR TERM=xterm "$1"
: >"$3"
while [ ! -e "$4" ]; do sleep 0.05; done
SH
field_widths=(13 15 20 48)
field_rows=240  # 2024 at 13 columns: 214 rows, then the cursor's
x=300
field_x=()
for width in "${field_widths[@]}"; do
  field_x+=("$x")
  timeout 90 xterm -fn 6x13 -b 0 -w 0 +sb -bg black -fg gray -geometry "${width}x$field_rows+$x+0" \
    -e sh "$work/inside-field.sh" "$program" 2024 "$work/done-$width" "$work/taken-$width" \
    2>"$work/xterm-field-$width.log" &
  xterms+=($!)
  x=$((x + 6 * width + 10))
done
pids+=("${xterms[@]}")

# xterm draws on its own time: the windows are pictured until their field
# passes, for at most 10 s from when the last calendar is out; a wrong one
# fails with its last picture.
field_failures=0
for width in "${field_widths[@]}"; do
  wait_for 60 test -e "$work/done-$width" || true
done
deadline=$((SECONDS + 10))
for i in "${!field_widths[@]}"; do
  width=${field_widths[$i]}
  shot=$work/field-$width.ppm
  check=(python3 "$root/tests/screens/check_xterm_field.py" "$shot" "$width"
         "$root/tests/golden/year2024.txt")
  if [[ ! -e $work/done-$width ]]; then
    echo "FAIL xterm $width columns, 2024: the calendar was not out within 60 s" >&2
    cat "$work/xterm-field-$width.log" >&2
    field_failures=$((field_failures + 1))
  else
    until import -window root -crop "$((6 * width))x$((13 * field_rows))+${field_x[$i]}+0" \
        -depth 8 "$shot" && "${check[@]}" >"$work/field-$width.log"; do
      if ((SECONDS >= deadline)); then
        cat "$work/field-$width.log" 2>/dev/null ||
          echo "FAIL xterm $width columns, 2024: no picture of the window" >&2
        field_failures=$((field_failures + 1))
        break
      fi
      sleep 0.2
    done
  fi
  : >"$work/taken-$width"
done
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
fi
if ((field_failures)); then
  echo "check_xterm: the field striped in $field_failures of ${#field_widths[@]} xterms" >&2
fi
if ((failures + field_failures)); then
  exit 1
fi
echo "check_xterm: every character of the calendars of ${years[*]}, blue on bright white," \
  "in xterms ${widths[*]} columns wide; the field of 2024 white on every row it covers, in" \
  "xterms ${field_widths[*]} columns wide"
