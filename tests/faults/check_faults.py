"""Runs the program under strace with system calls made to fail: the reads,
writes, waits (poll and select), lseeks, the tee(2) that looks into a pipe
for a packet, and at a terminal the opening of its own descriptor and the
making of the wake-up pipe, in a run of 2024 with standard input a pipe, a
file and a pseudo-terminal.

Each kind of input is first traced as it runs, to find its calls (no count
is fixed here); then they are made to fail one at a time. EINTR and EAGAIN,
into any read, write, wait or lseek: the same bytes, status 0 and the
input left as before. EIO (every write, read and lseek), ENOSPC (some
writes) and ENOMEM (every select): status 1 and one line on standard error
that names the failure; a failed write leaves the input whole if it was
the question's, else as the run without faults leaves it (where a failed
read, wait or lseek leaves it is not checked). The exception is a read at
a terminal after the year is complete, which only ends the reply's line:
the same bytes and status 0 then too. A terminal that cannot be opened
afresh, a wake-up that cannot be made, or a look into a pipe that fails,
is done without: the same bytes and status 0. No run may hang.

usage: check_faults.py YEARCAL YEARCAL_PROCSTATE
"""

import collections
import concurrent.futures
import errno
import itertools
import os
import pathlib
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

GOLDEN = (pathlib.Path(__file__).resolve().parent.parent / "golden" / "year2024.txt").read_bytes()
QUESTION = GOLDEN.split(b"\n", 1)[0]  # the golden files begin with it
REPLY = b"2024\nnext line\n"  # in the pipe and the file
TYPED = b"2024 typed on\r"  # at the terminal: its line goes on after the year
SYSCALLS = ("read", "write", "poll", "pselect6", "lseek", "openat", "pipe2", "fcntl", "tee")
STANDARD = {0, 1, 2}  # a loader or a sanitizer reads and opens others
TIME_LIMIT = 10  # seconds for one run
# One call in strace's log (-xx): its name, its arguments up to the first
# string, the string, and its result; whether it was made to fail.
CALL = re.compile(r'^\d+\s+(\w+)\(([^"]*)(?:"((?:\\x[0-9a-f]{2})*)")?.*= (-?\d+)(.*\(INJECTED\))?')
# The terminal's own descriptor is opened by its name.
TERMINAL = re.compile(rb"^/dev/(pts/|tty)")

# fd: the descriptor it works on (-1: none); data: the bytes read, or the
# path opened; made: the descriptors it made (openat, pipe2); at: its place
# among all the calls of the log.
Call = collections.namedtuple("Call", "fd data result injected made at")
Result = collections.namedtuple("Result", "status out err left")
# injections: (syscall, error, when) each; expect: None for the clean
# run's result, else (stdout, the one line on stderr, what is left for the
# next reader or UNCHECKED) of a run that fails.
Case = collections.namedtuple("Case", "kind injections expect")
# The program under test, and the tests' yearcal_procstate.
Programs = collections.namedtuple("Programs", "yearcal procstate")
UNCHECKED = object()


class Stdin:
    """Standard input of one run, and what it leaves to the next reader."""

    # What each kind leaves when nothing was read.
    UNREAD = {"pipe": REPLY, "file": 0, "pty": None}

    def __init__(self, kind):
        self.kind = kind
        self.master = None
        if kind == "pipe":
            self.fd, writer = os.pipe()
            os.write(writer, REPLY)
            os.close(writer)
        elif kind == "file":
            self.fd, path = tempfile.mkstemp()
            os.unlink(path)
            os.write(self.fd, REPLY)
            os.lseek(self.fd, 0, os.SEEK_SET)
        else:
            self.master, self.fd = os.openpty()

    def type(self):
        if self.master is not None:
            os.write(self.master, TYPED)

    def left(self):
        """The file's offset, or the rest of the pipe."""
        if self.kind == "file":
            return os.lseek(self.fd, 0, os.SEEK_CUR)
        if self.kind == "pipe":
            os.set_blocking(self.fd, False)
            try:
                return os.read(self.fd, 4096)
            except BlockingIOError:
                return b""
        return None

    def close(self):
        os.close(self.fd)
        if self.master is not None:
            os.close(self.master)


def tracee_waits(procstate, tracer):
    """Whether the program that strace started is asleep in a read or a
    select, or has ended: typed before that, the reply would make no wait.
    Held by strace at a call's entry it is not asleep, and typing then
    would let that read find the reply. yearcal_procstate says, as the
    tests in C++ do."""
    try:
        children = pathlib.Path("/proc/%d/task/%d/children" % (tracer, tracer)).read_text().split()
    except OSError:
        return True  # gone: nothing left to wait for
    if not children:
        return False
    # 0: asleep waiting for input; 3: gone.
    return subprocess.run([procstate, children[0]], check=False).returncode in (0, 3)


def run(programs, kind, strace_args):
    """One run under strace; None when it did not end in time and was killed."""
    stdin = Stdin(kind)
    env = dict(os.environ)
    # LeakSanitizer cannot work under ptrace.
    env["ASAN_OPTIONS"] = (env.get("ASAN_OPTIONS", "") + ":detect_leaks=0").lstrip(":")
    proc = subprocess.Popen(["strace", "-f", "-qq"] + strace_args + [programs.yearcal], stdin=stdin.fd,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env,
                            start_new_session=True)
    out, err = proc.stdout.fileno(), proc.stderr.fileno()
    got = {out: b"", err: b""}
    reading = {out, err}
    typed = kind != "pty"
    deadline = time.monotonic() + TIME_LIMIT

    # Asked without reaping: until strace is reaped, its group's id cannot be
    # another's, so what is left of the group may still be killed by it.
    def ended():
        return os.waitid(os.P_PID, proc.pid, os.WEXITED | os.WNOHANG | os.WNOWAIT) is not None

    try:
        while reading and time.monotonic() < deadline:
            ready, _, _ = select.select(list(reading), [], [], 0.05)
            for fd in ready:
                chunk = os.read(fd, 65536)
                got[fd] += chunk
                if not chunk:
                    reading.discard(fd)
            # Typed once the question is out and the program waits, as a
            # person would type it.
            if not typed and ((QUESTION in got[out] and tracee_waits(programs.procstate, proc.pid)) or
                              ended()):
                stdin.type()
                typed = True
        while not ended() and time.monotonic() < deadline + 0.1:
            time.sleep(0.01)
        if reading or not ended():
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()
            return None
        return Result(proc.wait(), got[out], got[err], stdin.left())
    finally:
        proc.stdout.close()
        proc.stderr.close()
        stdin.close()


def calls(log):
    """The calls of each kind in a log, in order."""
    found = {name: [] for name in SYSCALLS}
    for at, line in enumerate(log.read_text().splitlines()):
        m = CALL.match(line)
        if not m or m.group(1) not in found:
            continue
        name, args, result = m.group(1), m.group(2), int(m.group(4))
        data = bytes.fromhex(m.group(3).replace("\\x", "")) if m.group(3) else b""
        first = re.match(r"(\d+)", args)
        fd = int(first.group(1)) if first and name not in ("pselect6", "pipe2") else -1
        made = ()
        if name == "openat" and result >= 0:
            made = (result,)
        elif name == "pipe2" and result == 0:
            made = tuple(int(n) for n in re.findall(r"\d+", args.split("]")[0]))
        found[name].append(Call(fd, data, result, m.group(5) is not None, made, at))
    return found


def ours(found):
    """Which calls of each kind are the program's own, by their numbers: on
    the standard streams and on what it opened itself, the terminal's own
    descriptor and the wake-up's pipe; every wait."""
    opened = [n for n, c in enumerate(found["openat"], 1) if TERMINAL.match(c.data)]
    # The wake-up is made right after the terminal is opened.
    first = found["openat"][opened[0] - 1].at if opened else None
    piped = [n for n, c in enumerate(found["pipe2"], 1) if first is not None and c.at > first][:1]
    # What it made is its own from then on; a loader may have used the same
    # numbers before.
    made = {}
    for name, numbers in (("openat", opened), ("pipe2", piped)):
        for n in numbers:
            call = found[name][n - 1]
            made.update({fd: call.at for fd in call.made})

    def mine(c):
        return c.fd in STANDARD or (c.fd in made and c.at > made[c.fd])

    own = {"openat": opened, "pipe2": piped}
    for name in ("pselect6", "poll"):
        own[name] = list(range(1, len(found[name]) + 1))
    for name in ("read", "write", "lseek", "fcntl", "tee"):
        own[name] = [n for n, c in enumerate(found[name], 1) if mine(c)]
    return own


def reads_to_the_year(reads, own):
    """How many reads it takes to complete the year: up to the one that
    brings the character that ends the number. `own`: the numbers of the
    program's own reads."""
    seen = b""
    for count, call in enumerate(reads, 1):
        if count in own:
            seen += call.data
            if re.match(rb"\s*[+-]?\d+\D", seen):
                return count
    return len(reads)


def failure_line(syscall, error):
    what = "write" if syscall == "write" else "read"  # an lseek gives the reply back
    return ("yearcal: %s error: %s\n" % (what, os.strerror(getattr(errno, error)))).encode()


def plan(programs, kind, work):
    """The run without faults of one kind of input, its calls, and the
    faults to try on it."""
    log = work / ("clean-" + kind)
    clean = run(programs, kind, ["-o", str(log), "-xx", "-s", "4096",
                            "-e", "trace=" + ",".join(SYSCALLS)])
    # At the terminal, whatever the program may show of the reply comes
    # between the question and the calendar.
    calendar = GOLDEN[len(QUESTION):].lstrip(b"\n")
    if (clean is None or clean[::2] != (0, b"") or not clean.out.startswith(QUESTION) or
            not clean.out.endswith(calendar) or (kind != "pty" and clean.out != GOLDEN)):
        raise RuntimeError("%s: the run without faults gave %r" % (kind, clean))
    found = calls(log)
    own = ours(found)
    if kind == "pty" and not (own["openat"] and own["pipe2"]):
        raise RuntimeError("pty: the terminal's own descriptor and the wake-up were not made")
    year = reads_to_the_year(found["read"], own["read"])
    cases = []

    def fault(syscall, n, error, first=()):
        """`first`: injections that lead the run to the call, as an EAGAIN
        leads to a wait."""
        done_without = syscall in ("openat", "pipe2", "fcntl", "tee")
        if (error in ("EINTR", "EAGAIN") or done_without or
                (kind == "pty" and syscall == "read" and n > year)):
            expect = None
        else:
            written = (sum(c.result for c in found["write"][:n - 1] if c.fd == 1)
                       if syscall == "write" else len(QUESTION) + 1)
            # The question goes out before the reply is read; the calendar
            # after it is read and the input left for the next reader.
            if syscall != "write":
                left = UNCHECKED
            elif n == writes[0]:
                left = Stdin.UNREAD[kind]
            else:
                left = clean.left
            expect = (clean.out[:written], failure_line(syscall, error), left)
        cases.append(Case(kind, list(first) + [(syscall, error, n)], expect))

    writes = own["write"]
    for n in writes:
        fault("write", n, "EIO")
    for n, error in itertools.product(sorted({writes[0], writes[1], writes[len(writes) // 2],
                                              writes[-1]}), ("ENOSPC", "EINTR", "EAGAIN")):
        fault("write", n, error)
    for syscall in ("read", "lseek"):
        for n, error in itertools.product(own[syscall], ("EIO", "EINTR", "EAGAIN")):
            fault(syscall, n, error)
    # A wait comes where a read or a write would have blocked: an EAGAIN
    # leads to one, whether or not a run makes any of its own. At a terminal
    # the read that finds nothing yet leads to a select.
    for syscall, errors in (("poll", ("EINTR", "EAGAIN")), ("pselect6", ("EINTR", "EAGAIN", "ENOMEM"))):
        for n, error in itertools.product(own[syscall], errors):
            fault(syscall, n, error)
    for syscall, wait in (("read", "pselect6"), ("write", "poll")):
        for error in ("EINTR", "EAGAIN"):
            fault(wait, 1, error, first=[(syscall, "EAGAIN", own[syscall][0])])
    fault("pselect6", 1, "ENOMEM", first=[("read", "EAGAIN", own["read"][0])])
    # At a terminal: done without its own descriptor, or without the wake-up.
    for syscall, error in (("openat", "EACCES"), ("openat", "EIO"), ("pipe2", "EMFILE")):
        for n in own[syscall]:
            fault(syscall, n, error)
    for n in own["fcntl"]:
        fault("fcntl", n, "EBADF")
    # A pipe looked into for a packet: read a byte at a time without it,
    # or looked into again once a wait says it holds something.
    for n, error in itertools.product(own["tee"], ("EINVAL", "EIO", "EINTR", "EAGAIN")):
        fault("tee", n, error)
    return clean, found, cases


def check(programs, case, clean, found, log):
    """The problems of one run with its faults."""
    args = ["-o", str(log), "-xx", "-e",
            "trace=" + ",".join(sorted({s for s, _, _ in case.injections}))]
    for syscall, error, n in case.injections:
        args += ["-e", "inject=%s:error=%s:when=%d" % (syscall, error, n)]
    got = run(programs, case.kind, args)
    if got is None:
        return ["still running after %d s; killed" % TIME_LIMIT]
    problems = []
    if case.expect is None:
        want = clean
    else:
        left = got.left if case.expect[2] is UNCHECKED else case.expect[2]
        want = Result(1, case.expect[0], case.expect[1], left)
    if got.status != want.status:
        problems.append("status %d, expected %d" % (got.status, want.status))
    if got.out != want.out:
        problems.append("%d bytes on stdout, not the %d expected" % (len(got.out), len(want.out)))
    if got.err != want.err:
        problems.append("stderr %r, expected %r" % (got.err, want.err))
    if got.left != want.left:
        problems.append("left %r for the next reader, expected %r" % (got.left, want.left))
    # Each fault hit the call it was meant for.
    hit = calls(log)
    for syscall, error, n in case.injections:
        got_hit = [c for c in hit[syscall] if c.injected]
        meant = found[syscall][n - 1] if n <= len(found[syscall]) else None
        wrong = len(got_hit) != 1
        if not wrong and syscall == "openat":
            wrong = not TERMINAL.match(got_hit[0].data)  # the terminal, each run its own
        elif not wrong and syscall not in ("poll", "pselect6", "pipe2"):
            wrong = meant is None or got_hit[0].fd != meant.fd
        if wrong:
            problems.append("%s %s #%d hit %r" % (syscall, error, n, got_hit))
    return problems


def main():
    programs = Programs(os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]))
    if shutil.which("strace") is None:
        print("skipped: strace not found")
        return 0
    probe = subprocess.run(["strace", "-f", "-o", os.devnull, "true"], capture_output=True,
                           text=True, timeout=30, check=False)
    if probe.returncode != 0:  # ptrace denied, as in some sandboxes
        print("skipped: strace cannot trace here: %s" % (probe.stderr.strip().splitlines() or
                                                         ["status %d" % probe.returncode])[0])
        return 0
    started = time.monotonic()
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        work = pathlib.Path(tmp)
        try:
            plans = {kind: plan(programs, kind, work) for kind in ("pipe", "file", "pty")}
        except RuntimeError as e:
            print("FAIL faults, %s" % e)
            return 1
        workers = min(8, os.cpu_count() or 1)
        with concurrent.futures.ThreadPoolExecutor(workers) as pool:
            runs = []
            for kind, (clean, found, cases) in plans.items():
                for i, case in enumerate(cases):
                    log = work / ("%s-%d" % (kind, i))
                    runs.append((case, pool.submit(check, programs, case, clean, found, log)))
            for case, future in runs:
                for problem in future.result():
                    failures += 1
                    faults = ", ".join("%s %s #%d" % c for c in case.injections)
                    print("FAIL faults, %s, %s: %s" % (case.kind, faults, problem))
    for kind, (_, found, cases) in plans.items():
        own = ours(found)
        print("faults, %s: %d runs: %s" % (kind, len(cases), ", ".join(
            "%d %ss" % (len(own[s]), s) for s in SYSCALLS)))
    print("faults: %s in %.1f s" % ("%d problems" % failures if failures else "passed",
                                    time.monotonic() - started))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
