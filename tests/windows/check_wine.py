"""Runs the Windows program under wine and checks it against the same
golden outputs as the Linux program, with CRLF line ends.

usage: check_wine.py YEARCAL_EXE
"""

import os
import pathlib
import subprocess
import sys

GOLDEN = pathlib.Path(__file__).resolve().parent.parent / "golden"
QUESTION = b"What year do you want a calendar for? \r\n"
NOT_A_YEAR = b"yearcal: not a year: the reply must be a whole number\r\n"
OUT_OF_RANGE = b"yearcal: year out of range: use -2147483648 to 2147483647\r\n"


def crlf(data):
    return data.replace(b"\n", b"\r\n")


def golden(year):
    return crlf((GOLDEN / ("year%s.txt" % year)).read_bytes())


# reply, status, stdout, stderr
CASES = [(b"%s\n" % y.encode(), 0, golden(y), b"")
         for y in ["2024", "2022", "1900", "0", "-1", "2147483647", "-2147483648"]]
CASES += [
    (b"  +1900 and other words\r\n", 0, golden("1900"), b""),
    (b"abc\r\n", 1, QUESTION, NOT_A_YEAR),
    (b"", 1, QUESTION, NOT_A_YEAR),
    (b"2147483648\r\n", 1, QUESTION, OUT_OF_RANGE),
    (b"-2147483649\r\n", 1, QUESTION, OUT_OF_RANGE),
]


def main():
    exe = sys.argv[1]
    env = dict(os.environ, WINEDEBUG="-all")
    failures = 0
    for reply, status, out, err in CASES:
        done = subprocess.run(["wine", exe], input=reply, capture_output=True, env=env,
                              check=False, timeout=120)
        problems = []
        if done.returncode != status:
            problems.append("status %d, expected %d" % (done.returncode, status))
        if done.stdout != out:
            problems.append("stdout differs: %r..." % done.stdout[:120])
        if done.stderr != err:
            problems.append("stderr %r, expected %r" % (done.stderr, err))
        if problems:
            failures += 1
            print("FAIL reply %r: %s" % (reply, "; ".join(problems)))
    print("wine: %d passed, %d failed" % (len(CASES) - failures, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
