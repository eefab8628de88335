"""Runs yearcal for many years and checks every month against Python's
calendar module: which day stands in which weekday column, and how many
days each month has. A few years are also compared as whole texts.

usage: check_program.py PROGRAM [--sample N] [--sample-only] [--jobs N]
"""

import argparse
import concurrent.futures
import os
import random
import subprocess
import sys

import pycal

INT32_MIN, INT32_MAX = -2**31, 2**31 - 1


def run(program, year):
    done = subprocess.run([program], input=b"%d\n" % year, capture_output=True, check=False)
    if done.returncode != 0 or done.stderr:
        raise AssertionError("year %d: status %d, stderr %r" % (year, done.returncode, done.stderr))
    return done.stdout.decode("ascii")


def grid(text, year):
    """Reads the printed months back: for each, a list of (day, column)."""
    lines = text.split("\n")
    expect_head = [pycal.QUESTION, " " * 9 + str(year)]
    if lines[:2] != expect_head:
        raise AssertionError("year %d: head %r" % (year, lines[:2]))
    months, i = [], 2
    for month in range(1, 13):
        header = [" " * 7 + pycal.MONTH_NAMES[month - 1], pycal.WEEKDAY_ROW, pycal.RULE]
        if lines[i:i + 3] != header:
            raise AssertionError("year %d month %d: header %r" % (year, month, lines[i:i + 3]))
        i += 3
        days = []
        while lines[i] != "":
            row = lines[i]
            for start in range(0, len(row), 3):
                cell = row[start:start + 3]
                if cell.strip():
                    days.append((int(cell), start // 3))
            i += 1
        months.append(days)
        while i < len(lines) and lines[i] == "":
            i += 1
    return months


def check_year(program, year):
    months = grid(run(program, year), year)
    for month, days in enumerate(months, start=1):
        expected = [(d, col) for week in pycal.month_weeks(year, month)
                    for col, d in enumerate(week) if d != 0]
        if days != expected:
            raise AssertionError("year %d month %d: got %r, expected %r"
                                 % (year, month, days, expected))


def sample_years(count, seed=2024):
    """Years spread over the whole 32-bit range: both ends, around zero, and
    random ones in between."""
    rng = random.Random(seed)
    years = set(range(INT32_MIN, INT32_MIN + 50)) | set(range(INT32_MAX - 49, INT32_MAX + 1))
    years |= set(range(-450, 1)) | set(range(10000, 10050))
    while len(years) < count:
        years.add(rng.randint(INT32_MIN, INT32_MAX))
    return sorted(years)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("--sample", type=int, default=2500)
    parser.add_argument("--sample-only", action="store_true",
                        help="leave out the years 1 to 9999 (for a slow emulator)")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    args = parser.parse_args()

    span = [] if args.sample_only else list(range(1, 10000))
    years = span + sample_years(args.sample)
    failures = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        futures = {pool.submit(check_year, args.program, y): y for y in years}
        for future in concurrent.futures.as_completed(futures):
            try:
                future.result()
            except AssertionError as e:
                failures.append(str(e))

    whole = [2024, 2022, 1900, 1752, 1, 9999, 0, -1, INT32_MIN, INT32_MAX]
    for year in whole:
        if run(args.program, year) != pycal.year_text(year):
            failures.append("year %d: text differs from the expected text" % year)

    for f in sorted(failures)[:20]:
        print("FAIL", f)
    print("checked %d years month by month (%d in 1..9999, %d sampled across the "
          "32-bit range) and %d whole texts" % (len(years), len(span), len(years) - len(span), len(whole)))
    print("%d passed, %d failed" % (len(years) + len(whole) - len(failures), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
