"""Runs the Windows program under wine with a pseudo-terminal as its console,
types the reply as a person would, and checks that the console's colours
(blue text, bright white background: SGR 34 and 107, in whatever grouping
wine writes them) are set before the question, that the calendar of 2024
follows, and that a console of the program's own waits for Enter before it
closes, an Enter pressed after it asks, not one typed ahead, while one
shared with Command Prompt does not wait, nor one whose standard input or
output is redirected.

usage: check_wine_console.py YEARCAL_EXE
"""

import os
import pathlib
import pty
import re
import select
import sys
import tempfile
import time
import tty

GOLDEN = pathlib.Path(__file__).resolve().parent.parent / "golden" / "year2024.txt"
QUESTION = GOLDEN.read_text().split("\n", 1)[0]  # the golden files begin with it
# Control sequences as wine's console writes them to a terminal.
CSI = re.compile(r"\x1b\[([0-9;?]*)([A-Za-z])")


def read_for(fd, seconds, until=None):
    """Reads the terminal for up to `seconds`, or until `until` returns true."""
    data = b""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if until is not None and until(data):
            break
        ready, _, _ = select.select([fd], [], [], 0.2)
        if not ready:
            continue
        try:
            chunk = os.read(fd, 4096)
        except OSError:  # EIO: the program and wine have gone
            break
        if not chunk:
            break
        data += chunk
    return data


def wait(pid, seconds):
    """The wait status, or None after killing a process that did not end."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            return status
        time.sleep(0.1)
    os.kill(pid, 9)
    os.waitpid(pid, 0)
    return None


def apply_sgr(params, colours):
    codes = [int(p) if p else 0 for p in params.split(";")]
    i = 0
    while i < len(codes):
        c = codes[i]
        if c == 0:
            colours.update(fg=None, bg=None)
        elif 30 <= c <= 37 or 90 <= c <= 97:
            colours["fg"] = c
        elif c == 39:
            colours["fg"] = None
        elif 40 <= c <= 47 or 100 <= c <= 107:
            colours["bg"] = c
        elif c == 49:
            colours["bg"] = None
        elif c in (38, 48):  # 256-colour or RGB forms: skip their arguments
            i += 2 if i + 1 < len(codes) and codes[i + 1] == 5 else 4
        i += 1


def screen_text(raw):
    """The text the terminal shows, without control sequences or CRs, and the
    colours in force when the question was complete. Wine writes blanks in
    the default colours as cursor moves."""
    text, colours, at_question = [], {"fg": None, "bg": None}, None
    pos = 0
    for m in CSI.finditer(raw):
        text.append(raw[pos:m.start()])
        if at_question is None and QUESTION in "".join(text):
            at_question = dict(colours)
        if m.group(2) == "m" and not m.group(1).startswith("?"):
            apply_sgr(m.group(1), colours)
        elif m.group(2) == "C":  # cursor forward, over what stays blank
            text.append(" " * int(m.group(1) or 1))
        pos = m.end()
    text.append(raw[pos:])
    joined = "".join(text)
    if at_question is None and QUESTION in joined:
        at_question = dict(colours)
    return joined.replace("\r", ""), at_question


class Console:
    """A program under wine with a pseudo-terminal as its console."""

    def __init__(self, argv, cwd):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            # Wine reads the console's keys raw and takes CR for Enter. Raw
            # from the start, so that keys typed before wine gets there are
            # not turned into LF by the terminal.
            tty.setraw(0)
            os.chdir(cwd)
            os.environ.update(WINEDEBUG="-all", TERM="xterm")
            os.execvp(argv[0], argv)
        self.raw = b""
        self.ended = None  # the wait status, once running() has seen the end

    def text(self):
        return screen_text(self.raw.decode("utf-8", "replace"))

    def read_until(self, seconds, wanted):
        """Reads until `wanted` is in the text on screen, or `seconds` pass."""
        self.raw += read_for(self.fd, seconds, lambda data: wanted in screen_text(
            (self.raw + data).decode("utf-8", "replace"))[0])
        return wanted in self.text()[0]

    def type(self, keys):
        os.write(self.fd, keys)

    def running(self):
        done, status = os.waitpid(self.pid, os.WNOHANG)
        if done:
            self.pid, self.ended = None, status
        return not done

    def finish(self, seconds):
        """The exit code, or None after killing a program that did not end."""
        status = self.ended if self.pid is None else wait(self.pid, seconds)
        self.raw += read_for(self.fd, 1)
        os.close(self.fd)
        return None if status is None else os.waitstatus_to_exitcode(status)


CLOSE = "Press Enter to close this window."


def report(name, problems):
    """Each of a run's problems on a line of its own, or that it passed;
    returns how many there are."""
    for p in problems:
        print("FAIL wine console, %s: %s" % (name, p))
    if not problems:
        print("wine console, %s: passed" % name)
    return len(problems)


def start_console(argv, cwd):
    """The program started on a console, and whether it asked its question.
    One that ends with nothing at all on its console is wine failing to
    start it (seen on a loaded machine), never the program, which asks
    first: started again, twice at most."""
    for attempt in range(3):
        console = Console(argv, cwd)
        asked = console.read_until(60, QUESTION)
        if asked or console.raw.strip() or console.running() or attempt == 2:
            break
        status = console.finish(5)
        print("note: wine ended with status %s and nothing on the console; trying again" % status)
    return console, asked


def check(name, argv, cwd, reply, code, own_window, ahead=b""):
    """One run: the question in the console's colours, the reply typed (and
    the keys `ahead` right after it, before the calendar is out), the
    calendar, and then the wait for Enter in a console of its own only."""
    problems = []
    console, asked = start_console(argv, cwd)
    if not asked:
        problems.append("no question within 60 s")
    else:
        console.type(reply + b"\r" + ahead)  # wine reads the keys raw: Enter is CR
        if own_window:
            if not console.read_until(60, CLOSE):
                problems.append("no %r after the run" % CLOSE)
            time.sleep(2)
            if not console.running():
                problems.append("the window closed without waiting for Enter")
            console.type(b"\r")
        else:
            console.read_until(60, "\n" * 4 if code == 0 else "yearcal:")
    status = console.finish(30)
    if status is None:
        problems.append("still running after Enter; killed")
    elif status != code:
        problems.append("status %d, expected %d" % (status, code))

    text, colours = console.text()
    if colours != {"fg": 34, "bg": 107}:
        problems.append("colours at the question: %r, expected blue (34) on bright white (107)"
                        % colours)
    start = text.find(QUESTION)
    body = text[start + len(QUESTION):] if start >= 0 else ""
    if code == 0:
        # The typed reply and Enter's line end are echoed, then the program's
        # own line end and the calendar.
        golden = GOLDEN.read_text()
        calendar = reply.decode() + "\n" + golden[len(QUESTION):]
        if not body.startswith(calendar):
            problems.append("the calendar does not follow the question: %r" % body[:300])
        body = body[len(calendar):]
    waited = body.strip(" ").startswith("\n" + CLOSE) if code == 0 else CLOSE in body
    if waited != own_window:
        problems.append("%r %s" % (CLOSE, "missing" if own_window else "where it does not belong"))
    return report(name, problems)


def check_redirected(exe):
    """A console of its own with standard output or input redirected, as
    from a parent that starts the program in a new console to keep its
    output or to feed it the reply: the window does not wait for Enter. Its
    question would go where standard output goes, or no key would answer
    it: such a run would wait for good."""
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        out, reply = pathlib.Path(tmp) / "out.txt", pathlib.Path(tmp) / "reply.txt"
        reply.write_bytes(b"2024\r\n")
        calendar = GOLDEN.read_bytes().replace(b"\n", b"\r\n")
        # name, the shell's command, whether the reply is typed
        for name, command, typed in [
                ("standard output to a file", 'exec wine "$0" >"$1"', True),
                ("standard input from a file", 'exec wine "$0" <"$2"', False)]:
            problems = []
            out.unlink(missing_ok=True)
            console = Console(["sh", "-c", command, str(exe), str(out), str(reply)], exe.parent)
            if typed:
                # Once the question is in the file: the reply answers it.
                deadline = time.monotonic() + 60
                while (not out.exists() or not out.read_bytes().startswith(QUESTION.encode())) \
                        and time.monotonic() < deadline and console.running():
                    time.sleep(0.1)
                console.type(b"2024\r")
            console.raw += read_for(console.fd, 60)  # until the console closes
            status = console.finish(5)
            if status is None:
                problems.append("still running 60 s after the reply, waiting for Enter; killed")
            elif status != 0:
                problems.append("status %d, expected 0" % status)
            shown = out.read_bytes() if typed else console.text()[0].encode()
            if CLOSE.encode() in shown:
                problems.append("%r where it does not belong" % CLOSE)
            if typed and shown != calendar:
                problems.append("the file is not the calendar: ...%r" % shown[-120:])
            failures += report(name, problems)
    return failures


def main():
    exe = pathlib.Path(sys.argv[1]).resolve()
    failures = 0
    # A console of its own, as from Explorer: the window waits for Enter,
    # after a good run and after a bad one.
    failures += check("own console, 2024", ["wine", str(exe)], exe.parent, b"2024", 0, True)
    failures += check("own console, a bad reply", ["wine", str(exe)], exe.parent, b"abc", 1, True)
    # Enter pressed twice more while the calendar is written: typed ahead,
    # not an answer to "Press Enter", so the window still waits.
    failures += check("own console, Enter typed twice ahead", ["wine", str(exe)], exe.parent,
                      b"2024", 0, True, ahead=b"\r\r")
    # Ctrl-Z then Enter, the console's end of input: no reply, and the end
    # of standard input does not close the window either.
    failures += check("own console, Ctrl-Z for a reply", ["wine", str(exe)], exe.parent, b"\x1a",
                      1, True)
    # A console shared with Command Prompt: nothing changes.
    failures += check("console shared with cmd", ["wine", "cmd", "/c", exe.name], exe.parent,
                      b"2024", 0, False)
    failures += check_redirected(exe)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
