#!/usr/bin/env python3
"""Times yearcal against the calendar tools users already have, and against
floors: programs that only write the same bytes, built with the same
hardening flags as yearcal: statically, in a single write and in the same
128 writes yearcal must make (one per line, since every line end is
flushed), and dynamically linked, in the same 128 writes. It also times the
same build of yearcal unhardened, for the cost of the hardening, and yearcal
linked dynamically, against the dynamic floor.

    bench/bench.py            full run, into bench/results/
    bench/bench.py --quick    a few runs only: a smoke test that the script
                              works; its ratios move from run to run
    bench/bench.py --update-docs
                              full run, then docs/benchmarks.md and .svg,
                              written whole: nothing in them is by hand

Each report says when, on what machine and at which commit it was made
(and whether the working tree, which the builds are made from, differed from
it), and how long the run took.

Needs hyperfine, valgrind, ncal, gcal, busybox and toybox (apt-get install -y
hyperfine valgrind ncal gcal busybox-static toybox), a C compiler, CMake and
Python 3.

How it measures. Each command is started the way hyperfine's --shell=none
starts one (posix_spawn, standard output to /dev/null), with the reply 2024
from a file on standard input, and timed from spawn to exit. The commands
take turns, in a new random order each round, so that a drift in the
machine's speed falls on all of them alike. The median of each is reported.
hyperfine itself is run as a second opinion: the one in Debian 12 (1.15) has
no --input, so a command that reads standard input must go through its
shell, whose start-up it estimates and subtracts; that estimate moves by more
than the differences measured here, which is why it is not the first
opinion. valgrind's callgrind counts the instructions each command executes.

The three builds of yearcal are made afresh in a scratch folder, and the
floors are compiled with the hardening flags those builds used, read from
their compile and link commands. Every program is timed from a copy made the
same way in that folder: a freshly linked file was seen to start up to 7%
slower than a copy of the same bytes, which would otherwise favour one or
the other.
"""

import argparse
import datetime
import html
import json
import os
import platform
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
GOLDEN = os.path.join(ROOT, "tests", "golden", "year2024.txt")
REPLY = b"2024\n"


def fail(message):
    sys.exit("bench: " + message)


def need_tools():
    missing = [t for t in ("hyperfine", "valgrind", "cal", "gcal", "busybox", "toybox", "cc",
                           "cmake")
               if shutil.which(t) is None]
    if missing:
        fail("missing %s; on Debian: apt-get install -y hyperfine valgrind ncal gcal"
             " busybox-static toybox gcc cmake" % ", ".join(missing))


def build_program(work, preset):
    """The program alone, configured with `preset` (a release build), in a
    folder of its own. Returns the program and the hardening flags it was
    compiled and linked with."""
    build = os.path.join(work, "build-" + preset)
    subprocess.run(["cmake", "-S", ROOT, "--preset", preset, "-B", build], check=True,
                   stdout=subprocess.DEVNULL)
    jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(len(os.sched_getaffinity(0)))
    subprocess.run(["cmake", "--build", build, "--target", "yearcal", "-j", jobs], check=True,
                   stdout=subprocess.DEVNULL)
    with open(os.path.join(build, "compile_commands.json")) as f:
        main = next(c["command"] for c in json.load(f) if c["file"].endswith("main.cpp"))
    with open(os.path.join(build, "CMakeFiles", "yearcal.dir", "link.txt")) as f:
        link = f.read()
    hardening = re.compile(r"-f(stack-|cf-|PIE$|PIC$)|-mbranch-protection|-[UD]_FORTIFY_SOURCE")
    linking = re.compile(r"-static|-pie$|-Wl,")
    compile_flags = [w for w in main.split() if hardening.match(w)]
    link_flags = [w for w in link.split() if linking.match(w)]
    return os.path.join(build, "yearcal"), compile_flags, link_flags


def c_bytes(data):
    return "{%s}" % ",".join(str(b) for b in data)


def build_floor(work, source, name, flags):
    """A floor program from bench/`source`, compiled and linked with `flags`."""
    linked = os.path.join(work, name + ".linked")
    subprocess.run(["cc", "-O2"] + flags + ["-I", work, "-o", linked,
                                            os.path.join(ROOT, "bench", source)], check=True)
    return linked


def write_floor_headers(work):
    """The floors' texts as C headers in `work`: the golden text whole, and
    the question and each line apart, as yearcal hands them on. Returns how
    many writes that is."""
    with open(GOLDEN, "rb") as f:
        text = f.read()
    question_end = text.index(b"? ") + 2
    chunks = [text[:question_end]] + text[question_end:].splitlines(keepends=True)
    with open(os.path.join(work, "floor_text.h"), "w") as h:
        h.write("static const char floor_text[] = %s;\n" % c_bytes(text))
    with open(os.path.join(work, "floor_lines.h"), "w") as h:
        h.write("static const struct { const char text[64]; unsigned size; } floor_lines[] = {\n")
        h.write(",\n".join("  {%s, %d}" % (c_bytes(c), len(c)) for c in chunks))
        h.write("\n};\n")
    return len(chunks)


def write_count(argv, reply_file):
    """How many write calls a command makes, by strace when there is one."""
    if shutil.which("strace") is None:
        return None
    with open(reply_file, "rb") as stdin:
        done = subprocess.run(["strace", "-f", "-c", "-e", "trace=write", "-o", "/dev/stderr"]
                              + argv, stdin=stdin, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, check=False)
    # The summary's columns: % time, seconds, usecs/call, calls, [errors,] syscall.
    for line in done.stderr.decode().splitlines():
        fields = line.split()
        if len(fields) >= 5 and fields[-1] == "write":
            return int(fields[3])
    return None


def stage(path, work, name):
    staged = os.path.join(work, name)
    shutil.copyfile(path, staged)
    os.chmod(staged, 0o755)
    return staged


def check_output(argv, reply_file):
    with open(reply_file, "rb") as stdin:
        out = subprocess.run(argv, stdin=stdin, capture_output=True, check=False).stdout
    with open(GOLDEN, "rb") as f:
        if out != f.read():
            fail("%s does not print the calendar of 2024 as expected" % argv[0])


def spawn_once(argv, reply_file, devnull):
    fd = os.open(reply_file, os.O_RDONLY)
    try:
        start = time.perf_counter_ns()
        pid = os.posix_spawn(argv[0], argv, os.environ,
                             file_actions=[(os.POSIX_SPAWN_DUP2, fd, 0),
                                           (os.POSIX_SPAWN_DUP2, devnull, 1)])
        _, status = os.waitpid(pid, 0)
        elapsed = time.perf_counter_ns() - start
    finally:
        os.close(fd)
    if os.waitstatus_to_exitcode(status) != 0:
        fail("%s failed" % " ".join(argv))
    return elapsed / 1e6  # ms


def time_interleaved(commands, rounds, reply_file, slow_every):
    """commands: name -> (argv, slow). Slow commands run every slow_every-th round."""
    devnull = os.open(os.devnull, os.O_WRONLY)
    times = {name: [] for name in commands}
    for name, (argv, slow) in commands.items():  # warm-up
        for _ in range(2 if slow else 30):
            spawn_once(argv, reply_file, devnull)
    names = list(commands)
    for r in range(rounds):
        random.shuffle(names)
        for name in names:
            argv, slow = commands[name]
            if slow and r % slow_every:
                continue
            times[name].append(spawn_once(argv, reply_file, devnull))
    os.close(devnull)
    return times


def hyperfine_medians(commands, runs, reply_file, work):
    """hyperfine's own figures, through its shell, for the second opinion."""
    export = os.path.join(work, "hyperfine.json")
    lines = ["%s < %s" % (" ".join(argv), reply_file) for argv, _ in commands.values()]
    subprocess.run(["hyperfine", "-w", "10", "-r", str(runs), "--export-json", export] + lines,
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(export) as f:
        results = json.load(f)["results"]
    return {name: statistics.median(r["times"]) * 1000 for name, r in zip(commands, results)}


def instructions(argv, reply_file):
    with open(reply_file, "rb") as stdin:
        done = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"]
                              + argv, stdin=stdin, capture_output=True, check=True)
    match = re.search(rb"Collected : (\d+)", done.stderr)
    return int(match.group(1)) if match else None


def package_version(package):
    done = subprocess.run(["dpkg-query", "-W", "-f=${Version}", package], capture_output=True,
                          text=True, check=False)
    return done.stdout.strip() or "?"


def measured_commit():
    """The commit whose program this run builds, from the working tree: its
    short hash, and whether tracked files differ from it."""
    def git(*args):
        return subprocess.run(["git", "-C", ROOT] + list(args), capture_output=True, text=True,
                              check=False)
    head = git("rev-parse", "--short", "HEAD")
    if head.returncode != 0:
        return "no known commit (not a git checkout)"
    # The pages that this script and scripts/suite-time.sh write are not the program.
    changed = git("status", "--porcelain", "--untracked-files=no", "--", ".",
                  ":!docs/benchmarks.*", ":!docs/test-time.md").stdout.strip()
    return "commit %s%s" % (head.stdout.strip(), " with uncommitted changes" if changed else "")


def machine(started):
    cpu = "?"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    return {"cpu": cpu, "cores": os.cpu_count(), "kernel": platform.release(),
            "system": platform.system(),
            "date": started.strftime("%Y-%m-%d %H:%M UTC")}


def bar_chart(rows, path):
    """A horizontal bar chart of the median times, drawn as plain SVG. A
    command more than ten times slower than the fastest is named below the
    bars instead, so that it does not flatten them."""
    fastest = min(ms for _, ms in rows)
    off_scale = [(n, ms) for n, ms in rows if ms > 10 * fastest]
    rows = [(n, ms) for n, ms in rows if ms <= 10 * fastest]
    width, left, bar, gap, top = 720, 230, 26, 12, 40
    longest = max(ms for _, ms in rows)
    scale = (width - left - 90) / longest
    height = top + len(rows) * (bar + gap) + 20 + 20 * len(off_scale)
    parts = ['<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" '
             'font-family="sans-serif" font-size="13">' % (width, height),
             '<rect width="100%" height="100%" fill="white"/>',
             '<text x="%d" y="22" font-size="15" font-weight="bold">'
             'Median wall time to print the calendar of 2024 (ms, lower is better)</text>' % 10]
    for i, (name, ms) in enumerate(rows):
        y = top + i * (bar + gap)
        colour = "#1f4fbf" if name.startswith("yearcal") else "#9aa5b1"
        parts.append('<text x="%d" y="%d" text-anchor="end">%s</text>'
                     % (left - 8, y + bar * 0.68, html.escape(name)))
        parts.append('<rect x="%d" y="%d" width="%.1f" height="%d" fill="%s"/>'
                     % (left, y, ms * scale, bar, colour))
        parts.append('<text x="%.1f" y="%d">%.3f</text>' % (left + ms * scale + 6, y + bar * 0.68, ms))
    for i, (name, ms) in enumerate(off_scale):
        y = top + len(rows) * (bar + gap) + 14 + 20 * i
        parts.append('<text x="%d" y="%d" fill="#555">off the scale: %s, %.1f ms</text>'
                     % (left, y, html.escape(name), ms))
    parts.append("</svg>")
    with open(path, "w") as f:
        f.write("\n".join(parts) + "\n")


# The names of the commands, as the report shows them.
YEARCAL = "yearcal"
UNHARDENED = "yearcal, unhardened"
DYNAMIC = "yearcal, dynamic"
FLOOR_ONE = "floor: one write"
FLOOR_LINES = "floor: same writes"
FLOOR_DYNAMIC = "floor: same writes, dynamic"
BSD_CAL = "BSD cal -y 2024"
PEERS = [BSD_CAL, "GNU gcal 2024", "busybox cal 2024", "toybox cal 2024"]
PYTHON = "python3 -m calendar 2024"


def verdict(value, limit):
    if limit is None:
        return "shown, no limit"
    return "limit %.2f: %s" % (limit, "met" if value <= limit else "missed")


def report(m, timing, second, counts, targets, fastest, writes, command, seconds, chart_name,
           flags, load):
    names = list(timing)
    timing_ratio = statistics.median(timing[YEARCAL]) / statistics.median(timing[FLOOR_ONE])
    lines = ["# yearcal benchmarks", "",
             "Made by `%s` on %s at %s; the run took %.1f s. "
             "`bench/bench.py --quick` is a smoke test of the script, "
             "and its ratios move from run to run." % (command, m["date"], m["commit"], seconds),
             "", "Machine: %s, %s cores, %s %s. Load average (1 minute) %.1f at the start "
             "and %.1f at the end%s." % (m["cpu"], m["cores"], m["system"], m["kernel"],
                                          load[0], load[1],
                                          ": the machine was shared with other work"
                                          if max(load) >= 1 else ""),
             "Peers: BSD `cal -y 2024` (ncal %s), GNU `gcal 2024` (gcal %s), "
             "`busybox cal 2024` (busybox-static %s), `toybox cal 2024` (toybox %s), "
             "`python3 -m calendar 2024` (Python %s); hyperfine %s, valgrind %s."
             % (package_version("ncal"), package_version("gcal"),
                package_version("busybox-static"), package_version("toybox"),
                platform.python_version(), package_version("hyperfine"),
                package_version("valgrind")),
             "", "All with the reply 2024 from a file and standard output to /dev/null. "
             "`%s` is the default build, a static PIE; `%s` is the same build configured "
             "with `-DYEARCAL_HARDENING=OFF`, a static program without PIE, stack protector, "
             "`_FORTIFY_SOURCE` or RELRO; `%s` is configured with `-DYEARCAL_STATIC=OFF`. "
             "The floors are programs that only write the same 2,010 bytes, compiled and "
             "linked with the hardening flags of yearcal's builds: "
             "`%s` in one write and `%s` in the same %d writes as yearcal, one per line "
             "because every line end is flushed, both static (`%s`), and `%s`, the same "
             "writes linked dynamically (`%s`). "
             "See the top of `bench/bench.py` for how the times are taken."
             % (YEARCAL, UNHARDENED, DYNAMIC, FLOOR_ONE, FLOOR_LINES, writes,
                " ".join(flags[0]), FLOOR_DYNAMIC, " ".join(flags[1])), "",
             "The hyperfine column is a second opinion, and a weaker one. Debian's hyperfine "
             "cannot give a command its standard input, so each command runs through `sh -c` "
             "with a redirect, and hyperfine subtracts its own estimate of the shell's start-up. "
             "That estimate is made anew in each run, and it can move by more than the gaps "
             "between the fastest commands, so that column can put one ahead in one run and "
             "another in the next. The median wall time has no shell to subtract: "
             "every command is spawned directly, in turns, in a new order each round.", "",
             "The fastest peer in this run: `%s`. Against the one-write floor yearcal "
             "takes %.2f times as long: the price of the %d writes that flushing every "
             "line end requires." % (fastest, timing_ratio, writes), "",
             "| command | median wall time | runs | hyperfine (shell mode) | instructions |",
             "|---|---|---|---|---|"]
    for name in names:
        t = timing[name]
        lines.append("| %s | %.3f ms | %d | %s | %s |" % (
            name, statistics.median(t), len(t),
            "%.3f ms" % second[name] if name in second else "not run",
            "{:,}".format(counts[name]) if counts.get(name) else "not counted"))
    lines += ["", "| target | measured | limit | |", "|---|---|---|---|"]
    for label, value, limit in targets:
        lines.append("| %s | %.3f | %s | %s |" % (
            label, value, "none" if limit is None else "%.2f" % limit,
            "shown" if limit is None else "met" if value <= limit else "missed"))
    lines += ["", "![Median wall times](%s)" % chart_name, ""]
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--quick", action="store_true", help="a few runs: a smoke test")
    parser.add_argument("--rounds", type=int, help="rounds of the interleaved timer")
    parser.add_argument("--out", help="folder for results.md, chart.svg and results.json")
    parser.add_argument("--update-docs", action="store_true",
                        help="also write docs/benchmarks.md and docs/benchmarks.svg")
    parser.add_argument("--floor-headers", metavar="DIR",
                        help="only write the floors' headers to DIR (for scripts/lint.sh)")
    args = parser.parse_args()
    if args.floor_headers:
        write_floor_headers(args.floor_headers)
        return
    need_tools()
    started = datetime.datetime.now(datetime.timezone.utc)
    clock = time.monotonic()
    commit = measured_commit()  # what the builds below are made from
    command = " ".join(["bench/bench.py"] + [a for a in sys.argv[1:]
                                             if a in ("--quick", "--update-docs")]
                       + (["--rounds", str(args.rounds)] if args.rounds else []))

    rounds = args.rounds or (20 if args.quick else 3000)
    out_dir = args.out or os.path.join(ROOT, "bench", "results")
    os.makedirs(out_dir, exist_ok=True)

    with tempfile.TemporaryDirectory(prefix="yearcal-bench-") as work:
        reply_file = os.path.join(work, "reply")
        with open(reply_file, "wb") as f:
            f.write(REPLY)
        print("building yearcal three ways and the floors ...", flush=True)
        static, static_compile, static_link = build_program(work, "release")
        if "-static-pie" not in static_link:
            print("bench: warning: the default build is not a static PIE here (%s); the"
                  " figures are for this build" % " ".join(static_link), file=sys.stderr)
        unhardened, _, _ = build_program(work, "release-unhardened")
        dynamic, dynamic_compile, dynamic_link = build_program(work, "release-dynamic")
        writes = write_floor_headers(work)
        flags = (static_compile + static_link, dynamic_compile + dynamic_link)
        programs = {
            YEARCAL: stage(static, work, "yearcal"),
            UNHARDENED: stage(unhardened, work, "yearcal-unhardened"),
            DYNAMIC: stage(dynamic, work, "yearcal-dynamic"),
            FLOOR_ONE: build_floor(work, "floor.c", "floor-one", flags[0]),
            FLOOR_LINES: build_floor(work, "floor_writes.c", "floor-lines", flags[0]),
            FLOOR_DYNAMIC: build_floor(work, "floor_writes.c", "floor-dynamic", flags[1]),
        }
        for name in (FLOOR_ONE, FLOOR_LINES, FLOOR_DYNAMIC):
            programs[name] = stage(programs[name], work, os.path.basename(programs[name])[:-7])
        for argv in programs.values():
            check_output([argv], reply_file)
        for name in (YEARCAL, DYNAMIC):
            made = write_count([programs[name]], reply_file)
            if made is not None and made != writes:
                fail("%s made %d writes, the same-writes floor %d" % (name, made, writes))

        commands = {name: ([path], False) for name, path in programs.items()}
        commands.update({
            BSD_CAL: ([shutil.which("cal"), "-y", "2024"], False),
            "GNU gcal 2024": ([shutil.which("gcal"), "2024"], False),
            "busybox cal 2024": ([shutil.which("busybox"), "cal", "2024"], False),
            "toybox cal 2024": ([shutil.which("toybox"), "cal", "2024"], False),
            PYTHON: ([sys.executable, "-m", "calendar", "2024"], True),
        })
        load_before = os.getloadavg()
        print("timing %d rounds ..." % rounds, flush=True)
        timing = time_interleaved(commands, rounds, reply_file, slow_every=20)
        print("hyperfine ...", flush=True)
        fast = {k: v for k, v in commands.items() if not v[1]}
        second = hyperfine_medians(fast, 20 if args.quick else 1000, reply_file, work)
        print("callgrind ...", flush=True)
        counts = {name: instructions(argv, reply_file) for name, (argv, _) in fast.items()}
        load = (load_before[0], os.getloadavg()[0])

    med = {name: statistics.median(t) for name, t in timing.items()}
    fastest = min(PEERS, key=lambda name: med[name])
    # The last, the cost of the hardening, is shown without a limit.
    targets = [
        ("wall time / fastest peer's (%s)" % fastest, med[YEARCAL] / med[fastest], 0.9),
        ("wall time / same-writes floor's", med[YEARCAL] / med[FLOOR_LINES], 1.05),
        ("dynamic: wall time / dynamic floor's", med[DYNAMIC] / med[FLOOR_DYNAMIC], 1.05),
        ("wall time / BSD cal's", med[YEARCAL] / med[BSD_CAL], 0.6),
        ("instructions / BSD cal's", counts[YEARCAL] / counts[BSD_CAL], 0.3),
        ("hardening: wall time / unhardened build's", med[YEARCAL] / med[UNHARDENED], None),
    ]

    print()
    for name, t in timing.items():
        print("%-26s median %7.3f ms  (%d runs)  x%.2f of yearcal  hyperfine %s  %s"
              % (name, med[name], len(t), med[name] / med[YEARCAL],
                 "%.3f ms" % second[name] if name in second else "not run",
                 "{:,} instructions".format(counts[name]) if counts.get(name) else ""))
    print()
    for label, value, limit in targets:
        print("%-46s %.3f  (%s)" % (label, value, verdict(value, limit)))
    for name in PEERS + [PYTHON, FLOOR_ONE, UNHARDENED]:
        print("yearcal / %-24s %.3f" % (name, med[YEARCAL] / med[name]))

    m = dict(machine(started), commit=commit)
    seconds = time.monotonic() - clock
    rows = sorted(((n, med[n]) for n in timing), key=lambda r: r[1])
    for directory, stem in [(out_dir, None)] + ([(os.path.join(ROOT, "docs"), "benchmarks")]
                                              if args.update_docs else []):
        os.makedirs(directory, exist_ok=True)
        chart = (stem or "chart") + ".svg"
        bar_chart(rows, os.path.join(directory, chart))
        with open(os.path.join(directory, (stem or "results") + ".md"), "w") as f:
            f.write(report(m, timing, second, counts, targets, fastest, writes, command,
                           seconds, chart, flags, load))
    with open(os.path.join(out_dir, "results.json"), "w") as f:
        json.dump({"machine": m, "command": command, "seconds": seconds, "median_ms": med, "hyperfine_ms": second,
                   "instructions": counts, "runs": {n: len(t) for n, t in timing.items()},
                   "fastest_peer": fastest, "floor_flags": flags, "load_average": load,
                   "targets": [{"target": l, "value": v, "limit": x} for l, v, x in targets]},
                  f, indent=2)
    print("\nwritten to %s%s" % (out_dir, " and docs/" if args.update_docs else ""))


if __name__ == "__main__":
    main()
