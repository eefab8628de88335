"""Checks what an xterm showed of a run, as xterm's own print-screen wrote it.

usage: check_xterm_screen.py SCREEN COLUMNS GOLDEN

SCREEN is what xterm wrote on `printf '\\e[i'` with printAttributes: 2: one
line per row of its screen, each cell's colours as SGR sequences, a cell
that was only erased left out. The run was the program with the reply on a
pipe, in an xterm COLUMNS wide, so its screen starts with the question.
Every character of GOLDEN, the question included, must be on the screen in
order, each line of length L taking max(1, ceil(L / COLUMNS)) rows, and
each of them blue (34) on bright white (107). After a line's text, its row
may hold only the padding of the coloured field: blue on white spaces.
"""

import re
import sys

BLUE, BRIGHT_WHITE = 34, 107
TOKEN = re.compile(r"\x1b\[([0-9;]*)m|\x1b#[0-9]|\x1b\[[0-9;?]*[A-Za-z]|(.)", re.S)


def rows(screen):
    """The screen's rows, each a list of (character, foreground, background)."""
    result = []
    for line in screen.split("\n"):
        cells, fg, bg = [], None, None
        for m in TOKEN.finditer(line.rstrip("\r")):
            if m.group(1) is not None:
                for code in [int(c) if c else 0 for c in m.group(1).split(";")]:
                    if code == 0:
                        fg = bg = None
                    elif 30 <= code <= 37 or 90 <= code <= 97:
                        fg = code
                    elif 40 <= code <= 47 or 100 <= code <= 107:
                        bg = code
            elif m.group(2) is not None:
                cells.append((m.group(2), fg, bg))
        result.append(cells)
    return result


def problems(screen, columns, golden):
    shown = rows(screen)
    lines = golden.split("\n")[:-1]
    found = []
    row = 0
    for number, line in enumerate(lines, 1):
        wanted = max(1, -(-len(line) // columns))
        for part in range(wanted):
            text = line[part * columns:(part + 1) * columns]
            if row >= len(shown):
                return found + ["line %d: the screen ends before it" % number]
            cells = shown[row]
            got = "".join(c for c, _, _ in cells)
            if got[:len(text)] != text:
                found.append("line %d, row %d: %r on the screen, %r expected"
                             % (number, row, got, text))
            for column, (c, fg, bg) in enumerate(cells):
                if (fg, bg) != (BLUE, BRIGHT_WHITE):
                    found.append("line %d, row %d, column %d: %r is %s on %s, not blue on "
                                 "bright white" % (number, row, column, c, fg, bg))
                    break
                if column >= len(text) and c != " ":
                    found.append("line %d, row %d, column %d: %r after the line's text"
                                 % (number, row, column, c))
                    break
            row += 1
    return found


def main():
    path, columns, golden = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    with open(path, encoding="latin-1") as f:
        screen = f.read()
    with open(golden, encoding="ascii") as f:
        expected = f.read()
    found = problems(screen, columns, expected)
    for p in found[:10]:
        print("FAIL xterm %d columns wide, %s: %s" % (columns, golden.rsplit("/", 1)[-1], p))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
