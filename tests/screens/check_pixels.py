"""Checks a capture of the program's window by its pixels.

usage: check_pixels.py terminal PNG COLUMNS ROWS GOLDEN [SHOWN]
       check_pixels.py console PNG
       check_pixels.py console-shows question|ending PNG

terminal: an xterm with a dark background, no inner border, COLUMNS
columns and ROWS rows,
in which a shell prompt ran yearcal and the reply 2024 was typed. Row 0 is
the command, row 1 the question and the echoed reply; Enter's echo moves
the cursor on, so the question's own line end paints row 2, and the
calendar's lines (those of GOLDEN after its first) follow, then the next
prompt. With SHOWN, the picture is the window's first SHOWN rows only.
console: wine's console window of the Windows program, after the calendar.
console-shows: whether that window shows the question (at its top), or the
run's last line, "Press Enter to close this window." (at its bottom): the
moments to type the reply and to take the picture. No output; the status
says.
"""

import re
import subprocess
import sys

# At least this share of the calendar's rows in xterm, text cells and empty
# lines alike, must be on the white field (white, blue text, or the blend of
# the two at a glyph's edge). Every line painted to the row's end with ESC[K
# measures 100%; colouring only the text cells, as the program once did,
# measured 30%, so 85% leaves room for font rendering and still fails that
# by far.
CALENDAR_FIELD_MIN = 0.85
# At most this share of a row that the program does not colour (the command
# line above the question, the prompt after the run, the question's row past
# the question) may be on the white field: none of it should be.
OWN_BACKGROUND_FIELD_MAX = 0.02
# The Windows console window after `color f1`: bright white behind all of it.
# The text, the cursor and wine's scroll bar take the rest: 95% white was
# measured, and a window in the default colours (grey on black) has next to
# none.
CONSOLE_WHITE_MIN = 0.80
# Of the pixels that are not white, in the text area left of the scroll bar,
# at least this share must lean blue (text in the console's blue, and its
# blend with the white at glyph edges); grey or black text has none.
CONSOLE_TEXT_BLUE_MIN = 0.90
# wine's scroll bar on the window's right edge, in pixels, left out of the
# text area.
SCROLL_BAR_WIDTH = 24


def p6(ppm, name):
    """Width, height and the bytes (r, g, b a pixel, row by row) of an 8-bit
    P6 picture."""
    header = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", ppm)
    if not header:
        raise SystemExit("%s: not an 8-bit P6 picture" % name)
    return int(header.group(1)), int(header.group(2)), ppm[header.end():]


def pixels(png):
    """Width, height and rows of (r, g, b) tuples, read through ImageMagick."""
    ppm = subprocess.run(["convert", png, "-depth", "8", "ppm:-"], capture_output=True,
                         check=True).stdout
    width, height, data = p6(ppm, png)
    rows = [[tuple(data[i:i + 3]) for i in range(y * width * 3, (y + 1) * width * 3, 3)]
            for y in range(height)]
    return width, height, rows


def on_field(p):
    """White, the terminal's blue, or a blend of the two."""
    r, g, b = p
    return b >= 200 and abs(r - g) <= 16 and b >= r


def white(p):
    return min(p) >= 245


def bluish(p):
    r, g, b = p
    return b > r + 8 and b > g + 8


def share(pixels_, test):
    pixels_ = list(pixels_)
    return sum(1 for p in pixels_ if test(p)) / max(1, len(pixels_))


def band(rows, first, last, cell, x0=0, x1=None):
    """The pixels of text rows first..last (inclusive), columns x0..x1."""
    for y in range(first * cell, (last + 1) * cell):
        yield from rows[y][x0:x1]


def terminal(png, column_count, row_count, golden, shown=None):
    width, height, rows = pixels(png)
    problems = []
    shown = shown or row_count
    if height % shown or width % column_count:
        return ["%dx%d is not %d columns and %d rows of one size"
                % (width, height, column_count, shown)]
    cell = height // shown
    char_width = width // column_count
    lines = open(golden, encoding="ascii").read().split("\n")[:-1]
    question_cells = len(lines[0]) + len("2024")
    first, last = 2, 2 + len(lines) - 1  # the question's line end and the calendar
    prompt = last + 1
    last = min(last, shown - 1)
    cal = share(band(rows, first, last, cell), on_field)
    print("xterm: %.1f%% of the calendar's area (rows %d to %d) is white or blue"
          % (cal * 100, first, last))
    if cal < CALENDAR_FIELD_MIN:
        problems.append("only %.1f%% of the calendar's area is white or blue, expected at "
                        "least %d%%" % (cal * 100, CALENDAR_FIELD_MIN * 100))
    own = {
        "the command above the question": band(rows, 0, 0, cell),
        "the question's row past the question and the reply":
            band(rows, 1, 1, cell, question_cells * char_width),
    }
    if prompt < shown:
        own["the prompt after the run"] = band(rows, prompt, prompt, cell)
    for name, area in own.items():
        field = share(area, on_field)
        if field > OWN_BACKGROUND_FIELD_MAX:
            problems.append("%s is %.1f%% white or blue: not the terminal's own background"
                            % (name, field * 100))
    asked = share(band(rows, 1, 1, cell, 0, len(lines[0]) * char_width), on_field)
    if asked < CALENDAR_FIELD_MIN:
        problems.append("the question is only %.1f%% white or blue" % (asked * 100))
    # The prompt must be where the run's end puts it: some text on that row.
    if prompt < shown and share(band(rows, prompt, prompt, cell), lambda p: max(p) > 100) == 0:
        problems.append("no prompt on row %d after the run" % prompt)
    return problems


def console(png):
    width, height, rows = pixels(png)
    problems = []
    whole = share((p for row in rows for p in row), white)
    text = [p for row in rows for p in row[:width - SCROLL_BAR_WIDTH] if not white(p)]
    blue = share(text, bluish)
    print("console: %.1f%% of the window is bright white; %.1f%% of the %d text pixels "
          "lean blue" % (whole * 100, blue * 100, len(text)))
    if whole < CONSOLE_WHITE_MIN:
        problems.append("only %.1f%% of the window is bright white, expected at least %d%%"
                        % (whole * 100, CONSOLE_WHITE_MIN * 100))
    if not text or blue < CONSOLE_TEXT_BLUE_MIN:
        problems.append("only %.1f%% of the text pixels are blue, expected at least %d%%"
                        % (blue * 100, CONSOLE_TEXT_BLUE_MIN * 100))
    return problems


def longest_run(xs):
    """The longest run of consecutive numbers in the sorted list xs."""
    best = run = 0
    for i, x in enumerate(xs):
        run = run + 1 if i and x == xs[i - 1] + 1 else 1
        best = max(best, run)
    return best


def console_shows(what, png):
    width, height, rows = pixels(png)
    text_width = width - SCROLL_BAR_WIDTH
    ink = [[x for x, p in enumerate(row[:text_width]) if bluish(p)] for row in rows]
    if what == "question":
        # Blue text across a quarter of the window's top: the question, in
        # the colours that `color f1` set; before, there is at most the cursor.
        top = [x for xs in ink[:height // 5] for x in xs]
        return bool(top) and max(top) - min(top) > text_width // 4
    # The rule under the weekday initials is the longest unbroken line of
    # ink, 20 cells wide; no line of the calendar is longer than it, and the
    # last line, 33 cells, is half as long again.
    rule = max(longest_run(xs) for xs in ink)
    inked = [y for y, xs in enumerate(ink) if xs]
    if rule < 20 or not inked:
        return False
    cell = rule // 20
    last_row = [x for xs in ink[max(0, inked[-1] - 2 * cell):] for x in xs]
    return max(last_row) > rule * 3 // 2


def main():
    kind, png = sys.argv[1], sys.argv[2]
    if kind == "console-shows":
        return 0 if console_shows(sys.argv[2], sys.argv[3]) else 1
    if kind == "terminal":
        shown = int(sys.argv[6]) if len(sys.argv) > 6 else None
        problems = terminal(png, int(sys.argv[3]), int(sys.argv[4]), sys.argv[5], shown)
    else:
        problems = console(png)
    for p in problems:
        print("FAIL %s %s: %s" % (kind, png, p))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
