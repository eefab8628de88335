"""Runs the Windows program under wine and checks it against the same
golden outputs as the Linux program, with CRLF line ends, and what it
leaves of a file or a pipe for the next reader.

usage: check_wine.py YEARCAL_EXE
"""

import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

GOLDEN = pathlib.Path(__file__).resolve().parent.parent / "golden"
# The golden files begin with the question's line.
QUESTION = (GOLDEN / "year2024.txt").read_bytes().split(b"\n", 1)[0] + b"\r\n"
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


def run_wine(exe, reply, env):
    """One run of the program under wine. A run that ends with nothing at
    all on stdout and stderr and a failing status is wine failing to start
    it (seen on a loaded machine), never the program, which writes the
    question first and a line on stderr for every failure: tried again,
    twice at most."""
    for _ in range(3):
        done = subprocess.run(["wine", exe], input=reply, capture_output=True, env=env,
                              check=False, timeout=120)
        if done.returncode == 0 or done.stdout or done.stderr:
            break
        print("note: wine ended with status %d and no output; trying again" % done.returncode)
    return done


def gone_reader(exe, env):
    """Standard output is a pipe whose reader has gone: the same words as on
    Linux, not the C runtime's EINVAL."""
    read_end, write_end = os.pipe()
    os.close(read_end)
    try:
        done = subprocess.run(["wine", exe], input=b"2024\n", stdout=write_end,
                              stderr=subprocess.PIPE, env=env, check=False, timeout=120)
    finally:
        os.close(write_end)
    expected = b"yearcal: write error: Broken pipe\r\n"
    if done.returncode != 1 or done.stderr != expected:
        print("FAIL reader gone: status %d, stderr %r, expected 1 and %r"
              % (done.returncode, done.stderr, expected))
        return 1
    return 0


# The reply file's content, and what is left of it for the next reader: the
# offset stays just after the number, as on Linux.
OFFSETS = [
    (b"2024abc\nnext line\n", b"abc\nnext line\n"),
    (b"  2024\r\nnext line\r\n", b"\r\nnext line\r\n"),
]


def file_offset(exe, env, tmp):
    """`{ yearcal.exe >/dev/null; cat; } < reply.txt`: cat gets the rest."""
    failures = 0
    for content, rest in OFFSETS:
        reply = tmp / "reply.txt"
        reply.write_bytes(content)
        with open(reply, "rb") as stdin:
            done = subprocess.run(["sh", "-c", 'wine "$1" >/dev/null; cat', "sh", exe],
                                  stdin=stdin, capture_output=True, env=env, check=False,
                                  timeout=120)
        if done.returncode != 0 or done.stdout != rest:
            failures += 1
            print("FAIL file offset after %r: cat got %r, expected %r (status %d)"
                  % (content, done.stdout, rest, done.returncode))
    return failures


# A pipe's content, and what is left of it for the next reader: a byte at a
# time, so that nothing after the number's line end is taken, a lone CR's
# next byte included. Through a Unix pipe, as a shell makes one.
PIPES = [
    (b"2024\nXrest\n", b"Xrest\n"),
    (b"2024\rXrest\n", b"Xrest\n"),
]
# The same through a Windows pipe, as a Windows parent makes one, where CR LF
# is one line end: its LF is taken too when it is there already. (Wine cannot
# look into a Unix pipe, so there the LF stays.) feed.c makes the pipe.
WINDOWS_PIPES = [
    (b"2024\r\nXrest\r\n", b"Xrest\r\n"),
    (b"2024\rXrest\r\n", b"Xrest\r\n"),
    (b"2024\nXrest", b"Xrest"),
]


def pipe_rest(exe, env, tmp):
    """`printf ... | { yearcal.exe >/dev/null; cat; }`: cat gets the rest; and
    the same through a Windows pipe."""
    failures = 0
    for content, rest in PIPES:
        done = subprocess.run(["sh", "-c", 'wine "$1" >/dev/null; cat', "sh", exe], input=content,
                              capture_output=True, env=env, check=False, timeout=120)
        if done.returncode != 0 or done.stdout != rest:
            failures += 1
            print("FAIL pipe after %r: cat got %r, expected %r (status %d)"
                  % (content, done.stdout, rest, done.returncode))
    compiler = shutil.which("x86_64-w64-mingw32-gcc")
    if compiler is None:
        print("skipped: the Windows pipe rows: x86_64-w64-mingw32-gcc not found")
        return failures
    feed = tmp / "feed.exe"
    subprocess.run([compiler, "-O1", "-static", "-o", str(feed),
                    str(pathlib.Path(__file__).resolve().parent / "feed.c")], check=True)
    for content, rest in WINDOWS_PIPES:
        text = content.decode().replace("\r", "\\r").replace("\n", "\\n")
        done = subprocess.run(["wine", str(feed), exe, text], capture_output=True, env=env,
                              check=False, timeout=120)
        if done.returncode != 0 or done.stdout != rest:
            failures += 1
            print("FAIL Windows pipe after %r: left %r, expected %r (status %d, %r)"
                  % (content, done.stdout, rest, done.returncode, done.stderr))
    return failures


def main():
    exe = sys.argv[1]
    env = dict(os.environ, WINEDEBUG="-all")
    failures = gone_reader(exe, env)
    with tempfile.TemporaryDirectory() as tmp:
        failures += file_offset(exe, env, pathlib.Path(tmp))
        failures += pipe_rest(exe, env, pathlib.Path(tmp))
    for reply, status, out, err in CASES:
        done = run_wine(exe, reply, env)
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
    checks = len(CASES) + 1 + len(OFFSETS) + len(PIPES) + len(WINDOWS_PIPES)
    print("wine: %d passed, %d failed" % (checks - failures, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
