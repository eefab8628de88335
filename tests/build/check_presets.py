"""The presets are whole and without twins, the build variants have no other
home, and every build says how many jobs it runs.

usage: check_presets.py SOURCE_DIR CMAKE

- CMake reads CMakePresets.json (cmake --list-presets=all);
- each build, test and package preset is named after its configure preset;
  build and workflow presets are those, and only those, that a command of
  README.md or docs/ names; each workflow runs its name's presets, in order;
  no build preset sets its jobs; no test preset leaves a test out;
- warnings are errors in no build of a user's or a packager's (USERS);
- no script of CI's or of scripts/ configures but with a preset: no cmake
  command with -D but a preset's with the settings of ALLOWED, nor one with
  -S or -B and no --preset;
- no -j without a number in the docs, the scripts and the tests' scripts,
  nor one of every processor that CMAKE_BUILD_PARALLEL_LEVEL cannot lower;
- docs/building.md's table of options names every option() of the build.
"""

import glob
import json
import os
import re
import subprocess
import sys

SEPARATORS = re.compile(r"&&|\|\||[;|(){}]")  # between the commands of a shell line
NOT_CONFIGURING = re.compile(r"\s+(-E|--build|--install|--workflow|--list-presets)\b")
# The settings a script may add to a preset: they change what fails, or a
# package's field, not what is compiled.
ALLOWED = {"CMAKE_COMPILE_WARNING_AS_ERROR", "YEARCAL_VALGRIND", "YEARCAL_HOMEPAGE"}
# The builds that users and packagers make (docs/building.md): a new
# compiler's new warning must not break them.
USERS = ("default", "dynamic", "release", "release-dynamic", "release-unhardened", "mingw")


def configures_by_hand(command):
    """Whether a shell command runs cmake to configure, with no preset."""
    found = re.search(r"\bcmake\b(.*)", command)
    if not found or NOT_CONFIGURING.match(found.group(1)):
        return False
    args = found.group(1)
    if "--preset" not in args:
        return re.search(r"\s-D\w", args) or re.search(r"\s-[SB]", args)
    return any(name not in ALLOWED for name in re.findall(r"\s-D(\w+)", args))


# A command of the docs that runs a build or workflow preset.
NAMED = re.compile(r"\bcmake --(build|workflow) --preset[= ]([\w-]+)")
# -j with no number after it: at the end, or before an option or another command.
BARE_J = re.compile(r"(?<![\w-])-j(?=\s*$|\s*[`)\]]|\s+(-|&&|\|\||[;|&]))")
BARE_J_LIST = re.compile(r"[\"']-j[\"']\s*(\]|,\s*[\"'][^\d$\"'])")  # a Python list's
# -j with every processor, whatever CMAKE_BUILD_PARALLEL_LEVEL says.
NPROC_J = re.compile(r"(?<![\w-])-j\s*\"?\$\(nproc\)")


def visible(presets):
    return [p["name"] for p in presets if not p.get("hidden")]


def settings(presets, name):
    """A configure preset's cache variables, with those it inherits."""
    preset = presets[name]
    inherits = preset.get("inherits", [])
    found = {}
    for parent in reversed([inherits] if isinstance(inherits, str) else inherits):
        found.update(settings(presets, parent))
    found.update(preset.get("cacheVariables", {}))
    return found


def command_lines(path):
    """The lines of a script that are not comments, continued lines joined;
    of a page, its code."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    if path.endswith(".md"):
        blocks = re.findall(r"```[^\n]*\n(.*?)```", text, re.S)
        # Inline code that is a command, not an option named alone.
        spans = re.sub(r"```.*?```", "", text, flags=re.S).split("`")[1::2]
        inline = [span for span in spans if " " in span and "\n" not in span]
        return "\n".join(blocks + inline).splitlines()
    text = re.sub(r"\\\n", " ", text)
    return [l for l in text.splitlines() if not l.lstrip().startswith("#")]


def main():
    source, cmake = sys.argv[1:3]
    problems = []
    listing = subprocess.run([cmake, "--list-presets=all"], cwd=source, capture_output=True,
                             text=True, timeout=60)
    if listing.returncode != 0:
        problems.append("cmake cannot read CMakePresets.json: " + listing.stderr.strip())
    with open(os.path.join(source, "CMakePresets.json"), encoding="utf-8") as f:
        presets = json.load(f)

    configures = {p["name"]: p for p in presets["configurePresets"]}
    configure = visible(presets["configurePresets"])
    kinds = {kind: {p["name"]: p for p in presets.get(kind + "Presets", []) if not p.get("hidden")}
             for kind in ("build", "test", "package")}
    workflows = {p["name"]: p for p in presets.get("workflowPresets", [])}
    for kind, named in kinds.items():
        for name, preset in named.items():
            if preset.get("configurePreset") != name:
                problems.append("%s preset %s configures with '%s'"
                                % (kind, name, preset.get("configurePreset")))
    for name, workflow in workflows.items():
        steps = [(step["type"], step["name"]) for step in workflow["steps"]]
        expected = [("configure", name)] + [(kind, name) for kind in ("build", "test", "package")
                                            if name in kinds[kind]]
        if name not in kinds["build"] or steps != expected:
            problems.append("workflow %s runs %s, not %s and a build" % (name, steps, expected))
    for preset in presets.get("buildPresets", []):
        if "jobs" in preset:
            problems.append("build preset %s sets its jobs: CMAKE_BUILD_PARALLEL_LEVEL or -j "
                            "decides" % preset["name"])
    for name, preset in kinds["test"].items():
        if "filter" in preset:
            problems.append("test preset %s leaves tests out: whole-suite runs use it" % name)

    pages = ["README.md"] + sorted(os.path.relpath(p, source)
                                   for p in glob.glob(os.path.join(source, "docs", "*.md")))
    named = {"build": set(), "workflow": set()}
    for page in pages:
        for line in command_lines(os.path.join(source, page)):
            for kind, name in NAMED.findall(line):
                named[kind].add(name)
    # A workflow runs its build preset too.
    named["build"] |= named["workflow"]
    for kind, there in (("build", set(kinds["build"])), ("workflow", set(workflows))):
        for name in sorted(there - named[kind]):
            problems.append("%s preset %s: no command of README.md or docs/ runs it" % (kind, name))
        for name in sorted(named[kind] - there):
            problems.append("the docs run %s preset %s, which is not there" % (kind, name))

    for name in USERS:
        if name not in configure:
            problems.append("no configure preset %s, a user's or packager's build" % name)
            continue
        werror = str(settings(configures, name).get("CMAKE_COMPILE_WARNING_AS_ERROR", "OFF"))
        if werror.upper() in ("ON", "1", "TRUE", "YES"):
            problems.append("preset %s, a user's or packager's build, turns warnings into errors"
                            % name)

    scripts = [os.path.join(".ci", n) for n in sorted(os.listdir(os.path.join(source, ".ci")))]
    scripts += [os.path.join("scripts", n) for n in sorted(os.listdir(os.path.join(source, "scripts")))]
    for script in scripts:
        for line in command_lines(os.path.join(source, script)):
            if any(configures_by_hand(command) for command in SEPARATORS.split(line)):
                problems.append("%s configures by hand, not with a preset: %s"
                                % (script, line.strip()))

    tests = [os.path.relpath(p, source) for pattern in ("tests/**/*.sh", "tests/**/*.py")
             for p in glob.glob(os.path.join(source, pattern), recursive=True)]
    tests += [os.path.relpath(p, source) for p in glob.glob(os.path.join(source, "bench", "*.py"))]
    tests += ["tests/packaging/debian/rules"]
    # The measured pages quote the command as it was when they were measured.
    measured = {"docs/benchmarks.md", "docs/test-time.md"}
    for path in [p for p in pages if p not in measured] + scripts + sorted(tests):
        for line in command_lines(os.path.join(source, path)):
            if BARE_J.search(line) or BARE_J_LIST.search(line):
                problems.append("%s: -j with no number: %s" % (path, line.strip()))
            if NPROC_J.search(line):
                problems.append("%s: -j of every processor, not CMAKE_BUILD_PARALLEL_LEVEL's: %s"
                                % (path, line.strip()))

    options = set()
    for path in ["CMakeLists.txt"] + sorted(glob.glob(os.path.join(source, "cmake", "*.cmake"))):
        with open(os.path.join(source, path), encoding="utf-8") as f:
            options |= set(re.findall(r"^\s*(?:cmake_dependent_)?option\((\w+)", f.read(), re.M))
    with open(os.path.join(source, "docs", "building.md"), encoding="utf-8") as f:
        table = set(re.findall(r"^\| `(\w+)` \|", f.read(), re.M))
    for name in sorted(options - table):
        problems.append("option %s is not in docs/building.md's table of options" % name)

    for problem in problems:
        print("FAIL presets:", problem)
    if not problems:
        print("presets: %d configure presets; %d build and %d workflow presets, each run by the "
              "docs; %d scripts configure with presets alone; every -j has its number"
              % (len(configure), len(kinds["build"]), len(workflows), len(scripts)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
