"""Checks yearcal's whole text against Python's calendar module: for every
year from 1 to 9999 and a sample across the 32-bit range, and for a few
dozen years the real program's own output.

The many years come from yearcal_probe (the same code as the program, run
in memory), one process per chunk of years, checked in parallel. The
program itself is started for each kind of year (the weekday of 1 January,
leap or not), the ends of the ranges and one year of each title width.
Without --probe every year is a run of the program (for a slow emulator,
with --sample-only).

usage: check_program.py PROGRAM [--probe PROBE] [--sample N] [--sample-only] [--jobs N]
"""

import argparse
import calendar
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


def check_program(program, years):
    """Failures among the program's runs for these years."""
    failures = []
    for year in years:
        try:
            if run(program, year) != pycal.year_text(year):
                failures.append("year %d: the program's text differs from Python's" % year)
        except AssertionError as e:
            failures.append(str(e))
    return failures


def check_probe(probe, years):
    """Failures among these years' calendars, all written by one probe."""
    replies = "".join("%d\n" % year for year in years).encode("ascii")
    done = subprocess.run([probe, "calendars"], input=replies, capture_output=True, check=False)
    if done.returncode != 0 or done.stderr:
        return ["years %d..%d: probe status %d, stderr %r"
                % (years[0], years[-1], done.returncode, done.stderr[:200])]
    text, at, failures = done.stdout.decode("ascii"), 0, []
    for year in years:
        expected = pycal.year_text(year)
        if text[at:at + len(expected)] != expected:
            failures.append("year %d: the text differs from Python's" % year)
            # Resynchronise on the next year's question, if there is one.
            found = text.find(pycal.QUESTION, at + 1)
            at = found if found >= 0 else len(text)
        else:
            at += len(expected)
    if at != len(text):
        failures.append("years %d..%d: %d more characters" % (years[0], years[-1], len(text) - at))
    return failures


def sample_years(count, seed=2024):
    """Years spread over the whole 32-bit range: both ends, around zero, and
    random ones in between."""
    rng = random.Random(seed)
    years = set(range(INT32_MIN, INT32_MIN + 50)) | set(range(INT32_MAX - 49, INT32_MAX + 1))
    years |= set(range(-450, 1)) | set(range(10000, 10050))
    while len(years) < count:
        years.add(rng.randint(INT32_MIN, INT32_MAX))
    return sorted(years)


def program_years():
    """The years the program itself is run for: the first of each of the 14
    kinds from year 1 on, the ends of the 32-bit range and of Python's, and
    one title of each width from 1 to 11 characters."""
    kinds = {}
    for year in range(1, 30):
        kinds.setdefault((calendar.weekday(year, 1, 1), calendar.isleap(year)), year)
    assert len(kinds) == 14
    ends = [INT32_MIN, INT32_MIN + 1, -1, 0, 1, 9999, 10000, INT32_MAX - 1, INT32_MAX]
    widths = [5, -5, 100, -100, 10000, -10000, 1000000, -1000000, 100000000, -100000000,
              INT32_MIN]
    assert sorted(len(str(y)) for y in widths) == list(range(1, 12))
    return sorted(set(kinds.values()) | set(ends) | set(widths))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("--probe", help="yearcal_probe, to write the calendars of many years")
    parser.add_argument("--sample", type=int, default=2500)
    parser.add_argument("--sample-only", action="store_true",
                        help="leave out the years 1 to 9999 (for a slow emulator)")
    parser.add_argument("--jobs", type=int, default=len(os.sched_getaffinity(0)))
    args = parser.parse_args()

    span = [] if args.sample_only else list(range(1, 10000))
    years = sorted(set(span) | set(sample_years(args.sample)))
    spawned = program_years()
    jobs = max(1, args.jobs)
    # Python's checks are the slow part: processes, not threads. A few
    # chunks per worker, so that one on a busy processor holds up no one.
    with concurrent.futures.ProcessPoolExecutor(max_workers=jobs) as pool:
        if args.probe:
            size = max(1, -(-len(years) // (4 * jobs)))
            chunks = [years[i:i + size] for i in range(0, len(years), size)]
            futures = [pool.submit(check_probe, args.probe, chunk) for chunk in chunks]
        else:
            futures = [pool.submit(check_program, args.program, years[i::jobs])
                       for i in range(jobs)]
        futures += [pool.submit(check_program, args.program, spawned[i::jobs])
                    for i in range(jobs)]
        failures = [f for future in futures for f in future.result()]

    for f in sorted(failures)[:20]:
        print("FAIL", f)
    source = "yearcal_probe" if args.probe else "the program"
    print("checked the whole text of %d years from %s (%d in 1..9999, %d sampled across "
          "the 32-bit range) and of %d runs of the program"
          % (len(years), source, len(span), len(years) - len(span), len(spawned)))
    print("%d passed, %d failed" % (len(years) + len(spawned) - len(failures), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
