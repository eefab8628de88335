"""Checks the white field of a run in xterm by the pixels of its window.

usage: check_xterm_field.py SHOT COLUMNS GOLDEN

SHOT is an 8-bit P6 picture of an xterm COLUMNS wide in the 6x13 font, with
no inner border, on a black background, its top left corner at the
picture's: cell (c, r) is pixels x = 6c..6c+5, y = 13r..13r+12. The run was
the program with the reply on a pipe, so nothing echoed it: the question
takes the first rows, and its line end fills the last of them, after which
the calendar (the lines of GOLDEN after the first) begins on a row of its
own. Each of its lines of length L covers max(1, ceil(L / COLUMNS)) rows.
Every cell of those rows, across min(21, COLUMNS) columns, must be on the
white field: blue text on white, with no black pixel. (Print-screen leaves
out the blank cells at a row's end, and cannot tell.)
"""

import sys

from check_pixels import p6

CELL_WIDTH, CELL_HEIGHT = 6, 13
CALENDAR_WIDTH = 21


def rows_covered(line, columns):
    return max(1, -(-len(line) // columns))


def striped_rows(path, columns, golden):
    """The calendar's rows, and those of them with a cell off the field."""
    with open(path, "rb") as f:
        width, height, data = p6(f.read(), path)
    lines = golden.split("\n")[:-1]
    first = rows_covered(lines[0], columns)
    last = first + sum(rows_covered(line, columns) for line in lines[1:]) - 1
    if width < columns * CELL_WIDTH or height < (last + 1) * CELL_HEIGHT:
        raise SystemExit("%s: %dx%d pixels hold no %d columns and %d rows of 6x13 cells"
                         % (path, width, height, columns, last + 1))

    def black_in(c, r):
        for y in range(r * CELL_HEIGHT, (r + 1) * CELL_HEIGHT):
            start = (y * width + c * CELL_WIDTH) * 3
            cell = data[start:start + CELL_WIDTH * 3]
            if any(max(cell[i:i + 3]) < 64 for i in range(0, len(cell), 3)):
                return True
        return False

    field = min(CALENDAR_WIDTH, columns)
    striped = [r for r in range(first, last + 1) if any(black_in(c, r) for c in range(field))]
    return list(range(first, last + 1)), striped


def main():
    path, columns, golden = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    with open(golden, encoding="ascii") as f:
        expected = f.read()
    rows, striped = striped_rows(path, columns, expected)
    name = golden.rsplit("/", 1)[-1]
    if striped:
        print("FAIL xterm %d columns wide, %s: %d of the calendar's %d rows (%d to %d) are not "
              "white across %d columns: rows %s"
              % (columns, name, len(striped), len(rows), rows[0], rows[-1],
                 min(CALENDAR_WIDTH, columns), ", ".join(map(str, striped[:12]))
                 + (", ..." if len(striped) > 12 else "")))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
