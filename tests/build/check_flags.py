"""Every compile command of the project's own code in a build folder has
each of the flags given: warnings as errors, the sanitizers.

usage: check_flags.py BUILD_DIR FLAG...

The project's own code is what compile_commands.json compiles from src/,
tests/ and bench/ of the source; GoogleTest, built from its sources by some
builds, is not.
"""

import json
import os
import shlex
import sys

OWN = ("src", "tests", "bench")


def main():
    build, flags = sys.argv[1], sys.argv[2:]
    with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as f:
        commands = json.load(f)
    source = os.path.dirname(os.path.abspath(__file__)).rsplit(os.sep, 2)[0]
    own = [c for c in commands
           if os.path.relpath(c["file"], source).split(os.sep)[0] in OWN]
    lacking = []
    for command in own:
        words = set(shlex.split(command.get("command") or " ".join(command["arguments"])))
        missing = [flag for flag in flags if flag not in words]
        if missing:
            lacking.append("%s: no %s" % (os.path.relpath(command["file"], source),
                                          " ".join(missing)))
    for line in lacking:
        print("FAIL flags:", line)
    print("flags: %d of %d compiles of the project's own code in %s without %s"
          % (len(lacking), len(own), build, " ".join(flags)))
    return 1 if lacking or not own else 0


if __name__ == "__main__":
    sys.exit(main())
