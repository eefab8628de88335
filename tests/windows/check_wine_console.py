"""Runs the Windows program under wine with a pseudo-terminal as its console,
types the reply as a person would, and checks that the console's colours
(blue text, bright white background: SGR 34 and 107, in whatever grouping
wine writes them) are set before the question, and that the calendar of
2024 follows.

usage: check_wine_console.py YEARCAL_EXE
"""

import os
import pathlib
import pty
import re
import select
import sys
import time
import tty

GOLDEN = pathlib.Path(__file__).resolve().parent.parent / "golden" / "year2024.txt"
QUESTION = "What year do you want a calendar for? "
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


def main():
    exe = sys.argv[1]
    pid, fd = pty.fork()
    if pid == 0:
        # Wine reads the console's keys raw and takes CR for Enter. Raw from
        # the start, so that keys typed before wine gets there are not
        # turned into LF by the terminal.
        tty.setraw(0)
        os.environ.update(WINEDEBUG="-all", TERM="xterm")
        os.execvp("wine", ["wine", exe])
    problems = []
    shown = lambda data: QUESTION in screen_text(data.decode("utf-8", "replace"))[0]
    raw = read_for(fd, 60, shown)
    if not shown(raw):
        problems.append("no question within 60 s")
    else:
        os.write(fd, b"2024\r")  # wine reads the keys raw: Enter is CR
        raw += read_for(fd, 60)
    status = wait(pid, 30)
    os.close(fd)
    if status is None:
        problems.append("still running after the reply; killed")
        status = 0

    text, colours = screen_text(raw.decode("utf-8", "replace"))
    if colours != {"fg": 34, "bg": 107}:
        problems.append("colours at the question: %r, expected blue (34) on bright white (107)"
                        % colours)
    # The typed reply and Enter's line end are echoed, then the program's
    # own line end and the calendar.
    golden = GOLDEN.read_text()
    expected = QUESTION + "2024\n" + golden[len(QUESTION):]
    start = text.find(QUESTION)
    if start < 0 or not text[start:].startswith(expected):
        problems.append("the calendar of 2024 does not follow the question: %r"
                        % text[start:start + 300])
    if os.waitstatus_to_exitcode(status) != 0:
        problems.append("status %d" % os.waitstatus_to_exitcode(status))
    for p in problems:
        print("FAIL wine console:", p)
    if not problems:
        print("wine console: colours set before the question, and the calendar follows")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
