"""The year calendar as Python's calendar module sees it.

This is a second, independent account of what yearcal must print: the dates
come from the standard library's calendar (Sunday-first weeks), and the text
is laid out from the layout rules alone, without reference to the program.
"""

import calendar

QUESTION = "What year do you want a calendar for? "
MONTH_NAMES = ["January", "February", "March", "April", "May", "June", "July",
               "August", "September", "October", "November", "December"]
WEEKDAY_ROW = " S  M  T  W  T  F  S"
RULE = "_" * 20

_SUNDAY_FIRST = calendar.Calendar(firstweekday=calendar.SUNDAY)


def cycle_year(year):
    """A year in 1..400 with the same calendar: the Gregorian calendar
    repeats every 400 years (146097 days, a whole number of weeks)."""
    return (year - 1) % 400 + 1  # Python's % is floored


def month_weeks(year, month):
    """Weeks of the month as lists of 7 day numbers, 0 outside the month."""
    if not 1 <= year <= 9999:
        year = cycle_year(year)
    return _SUNDAY_FIRST.monthdayscalendar(year, month)


# A day's cell: the number right-aligned in two, then a space; blank for 0.
_CELLS = ["   "] + ["%2d " % d for d in range(1, 32)]


# The text of a month, by its number, the weekday of its 1st and its days:
# all that Python's calendar says of it, laid out once for each.
_MONTH_TEXTS = {}


def month_text(year, month):
    """Header, grid and the run's three line ends for one month."""
    key = (month,) + calendar.monthrange(year if 1 <= year <= 9999 else cycle_year(year), month)
    text = _MONTH_TEXTS.get(key)
    if text is None:
        text = _MONTH_TEXTS[key] = _lay_out(year, month)
    return text


def _lay_out(year, month):
    out = [" " * 7 + MONTH_NAMES[month - 1] + "\n", WEEKDAY_ROW + "\n", RULE + "\n"]
    for week in month_weeks(year, month):
        cells = [_CELLS[d] for d in week]
        if week[-1] != 0:
            out.append("".join(cells) + "\n")  # ends on a Saturday
        else:
            last = max(i for i, d in enumerate(week) if d != 0)
            out.append("".join(cells[:last + 1]))  # left open
    out.append("\n\n\n")
    return "".join(out)


def year_text(year):
    """Everything yearcal writes to standard output for this reply."""
    return (QUESTION + "\n" + " " * 9 + str(year) + "\n"
            + "".join(month_text(year, m) for m in range(1, 13)) + "\n")


if __name__ == "__main__":
    import sys
    for arg in sys.argv[1:]:
        sys.stdout.write(year_text(int(arg)))
