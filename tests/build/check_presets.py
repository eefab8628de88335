"""The presets are whole, and the build variants have no other home.

usage: check_presets.py SOURCE_DIR CMAKE

- CMake reads CMakePresets.json (cmake --list-presets=all);
- each configure preset that is not hidden has a build preset and a
  workflow preset of its name; each test and package preset is named after
  its configure preset; each workflow runs its name's configure, build, test
  and package presets, those that there are, in that order;
- no script of CI's or of scripts/ configures but with a preset: no cmake
  command with -D, nor with -S or -B and no --preset.
"""

import json
import os
import re
import subprocess
import sys

# What separates the commands of a shell line.
SEPARATORS = re.compile(r"&&|\|\||[;|(){}]")
# cmake's modes other than configuring.
NOT_CONFIGURING = re.compile(r"\s+(-E|--build|--install|--workflow|--list-presets)\b")


def configures_by_hand(command):
    """Whether a shell command runs cmake to configure, with no preset."""
    found = re.search(r"\bcmake\b(.*)", command)
    if not found or NOT_CONFIGURING.match(found.group(1)):
        return False
    args = found.group(1)
    return re.search(r"\s-D\w", args) or ("--preset" not in args and re.search(r"\s-[SB]", args))


def visible(presets):
    return [p["name"] for p in presets if not p.get("hidden")]


def main():
    source, cmake = sys.argv[1:3]
    problems = []
    listing = subprocess.run([cmake, "--list-presets=all"], cwd=source, capture_output=True,
                             text=True, timeout=60)
    if listing.returncode != 0:
        problems.append("cmake cannot read CMakePresets.json: " + listing.stderr.strip())
    with open(os.path.join(source, "CMakePresets.json"), encoding="utf-8") as f:
        presets = json.load(f)

    configure = visible(presets["configurePresets"])
    kinds = {kind: {p["name"]: p for p in presets.get(kind + "Presets", []) if not p.get("hidden")}
             for kind in ("build", "test", "package")}
    workflows = {p["name"]: p for p in presets.get("workflowPresets", [])}
    for name in configure:
        if name not in kinds["build"]:
            problems.append("configure preset %s has no build preset" % name)
        if name not in workflows:
            problems.append("configure preset %s has no workflow preset" % name)
    for kind, named in kinds.items():
        for name, preset in named.items():
            if preset.get("configurePreset") != name:
                problems.append("%s preset %s configures with '%s'"
                                % (kind, name, preset.get("configurePreset")))
    for name, workflow in workflows.items():
        steps = [(step["type"], step["name"]) for step in workflow["steps"]]
        expected = [("configure", name)] + [(kind, name) for kind in ("build", "test", "package")
                                            if name in kinds[kind]]
        if steps != expected:
            problems.append("workflow %s runs %s, not %s" % (name, steps, expected))

    scripts = [os.path.join(".ci", n) for n in sorted(os.listdir(os.path.join(source, ".ci")))]
    scripts += [os.path.join("scripts", n) for n in sorted(os.listdir(os.path.join(source, "scripts")))]
    for script in scripts:
        with open(os.path.join(source, script), encoding="utf-8") as f:
            # Lines continued with a backslash are one command.
            text = re.sub(r"\\\n", " ", f.read())
        for line in text.splitlines():
            if line.lstrip().startswith("#"):
                continue
            if any(configures_by_hand(command) for command in SEPARATORS.split(line)):
                problems.append("%s configures by hand, not with a preset: %s"
                                % (script, line.strip()))

    for problem in problems:
        print("FAIL presets:", problem)
    if not problems:
        print("presets: %d configure presets, each with its build and workflow presets; "
              "%d scripts configure with them alone" % (len(configure), len(scripts)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
