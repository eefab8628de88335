"""Configuring any preset says no more than configuring the preset default
does, and a macOS preset without zig says what to do, and nothing else.

usage: check_quiet.py SOURCE_DIR CMAKE JOBS

Each configure preset is configured in a new folder of its own, JOBS at a
time. Its output may hold CMake's list of the preset's variables, the
project's own lines ("-- yearcal: ...": how it is linked and hardened, the
checks left out), and the kinds of line that the preset default's has (its
compiler's, "Found GTest", the end), each as often as there: not the probes
of another project's configure, such as GoogleTest's, nor a warning. A macOS preset, configured
without YEARCAL_ZIG, fails with one message that names scripts/macos.sh and
YEARCAL_ZIG, and no other error.
"""

import collections
import concurrent.futures
import json
import os
import re
import subprocess
import sys
import tempfile

# What a line says, without what varies: a path, a version, a time.
VARYING = re.compile(r"(: | is | \().*")


def kind(line):
    return VARYING.sub(r"\1...", line.rstrip())


def said(output):
    """The lines of a configure's output that are not CMake's list of the
    preset's variables, nor the project's own."""
    lines, listing = [], False
    for line in output.splitlines():
        if line.startswith("Preset ") and line.endswith("variables:"):
            listing = True
        elif listing and (not line.strip() or line.startswith("  ")):
            continue
        else:
            listing = False
            if line.strip() and not line.startswith("-- yearcal: "):
                lines.append(line)
    return lines


def main():
    source, cmake, jobs = sys.argv[1], sys.argv[2], int(sys.argv[3])
    with open(os.path.join(source, "CMakePresets.json"), encoding="utf-8") as f:
        presets = [p["name"] for p in json.load(f)["configurePresets"] if not p.get("hidden")]
    env = {k: v for k, v in os.environ.items() if k != "YEARCAL_ZIG"}
    problems = []
    with tempfile.TemporaryDirectory() as work:
        def configure(name):
            done = subprocess.run([cmake, "--preset", name, "-B", os.path.join(work, name)],
                                  cwd=source, env=env, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                  timeout=240, check=False)
            return done.returncode, done.stdout

        with concurrent.futures.ThreadPoolExecutor(max(1, jobs)) as pool:
            results = dict(zip(presets, pool.map(configure, presets)))

    status, output = results["default"]
    if status != 0:
        problems.append("default: configuring failed:\n" + output)
    allowed = collections.Counter(kind(line) for line in said(output))
    for name, (status, output) in results.items():
        lines = said(output)
        if name.startswith("macos-"):
            errors = [l for l in lines if l.startswith("CMake Error")]
            message = " ".join(l.strip() for l in lines if l.startswith("  "))
            rest = [l for l in lines if not l.startswith(("CMake Error", "  "))
                    and l != "-- Configuring incomplete, errors occurred!"]
            if (status == 0 or len(errors) != 1 or "scripts/macos.sh" not in message
                    or "YEARCAL_ZIG" not in message or rest):
                problems.append("%s without zig, status %d, says:\n%s" % (name, status, output))
            continue
        # A kind of default's said again, as by another project's compiler probe, is more.
        left = allowed.copy()
        extra = []
        for line in lines:
            if left[kind(line)] > 0:
                left[kind(line)] -= 1
            else:
                extra.append(line)
        if status != 0:
            problems.append("%s: configuring failed:\n%s" % (name, output))
        elif extra:
            problems.append("%s says more than default:\n%s" % (name, "\n".join(extra)))
    for problem in problems:
        print("FAIL quiet:", problem)
    if not problems:
        print("quiet: %d presets configured, none saying more than default; a macOS preset "
              "without zig names scripts/macos.sh and YEARCAL_ZIG alone" % len(results))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
