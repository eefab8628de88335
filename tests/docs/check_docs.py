"""Checks of the README and the pages in docs/, as a reader meets them.

usage: check_docs.py YEARCAL examples SOURCE_DIR
       check_docs.py YEARCAL figures SOURCE_DIR
       check_docs.py YEARCAL links DIR...
       check_docs.py YEARCAL installed BUILD_DIR CMAKE

examples   every ```console block runs as written: each "$ " line is a
           command for sh, in a new folder for each block, with YEARCAL's
           folder first on PATH; the lines after it are what it prints,
           standard error included, as a terminal shows both. A line "..."
           ends what is shown: the output goes on. Lines are compared
           without trailing spaces, which a rendered page does not show.
figures    a figure with a decimal point, outside `code`, is quoted only in a paragraph that
           links to a page a script writes (docs/benchmarks.md, and the
           part of docs/development.md that scripts/suite-time.sh writes),
           and only as that page holds it.
links      every relative link and picture of README.md (or README.md.gz)
           in each DIR, and of the pages in its docs/, names a file that is
           there as it is.
installed  `cmake --install BUILD_DIR` into a new folder, then `links` on
           the README it lays down.
"""

import gzip
import os
import re
import subprocess
import sys
import tempfile

# The pages that scripts write, and the part of each that they write.
MEASURED = {
    "docs/benchmarks.md": None,  # all of it
    "docs/development.md": ("<!-- scripts/suite-time.sh writes from here",
                            "<!-- to here. -->"),
}
FIGURE = re.compile(r"(?<![\w.])\d+\.\d+(?![\w.])")
CODE = re.compile(r"`[^`]*`")  # literal text: a version, a format, a command
LINK = re.compile(r"\]\(([^)\s]+)\)|<img [^>]*src=\"([^\"]+)\"")


def pages(source):
    docs = os.path.join(source, "docs")
    return ["README.md"] + sorted("docs/" + n for n in os.listdir(docs) if n.endswith(".md"))


def read(path):
    opener = gzip.open if path.endswith(".gz") else open
    with opener(path, "rt", encoding="utf-8") as f:
        return f.read()


def console_blocks(text):
    """The ```console blocks of a page: (line number, [lines])."""
    blocks, block, start, indent = [], None, 0, ""
    for number, line in enumerate(text.splitlines(), 1):
        if block is None and line.strip() == "```console":
            block, start, indent = [], number, line[:line.index("`")]
        elif block is not None and line.strip() == "```":
            blocks.append((start, block))
            block = None
        elif block is not None:
            # A block in a list item is indented with it.
            block.append(line[len(indent):] if line.startswith(indent) else line)
    return blocks


def examples(program, source):
    env = dict(os.environ, PATH=os.path.dirname(os.path.abspath(program)) + os.pathsep
               + os.environ.get("PATH", ""))
    failures = count = 0
    for page in pages(source):
        for start, lines in console_blocks(read(os.path.join(source, page))):
            with tempfile.TemporaryDirectory() as work:
                i = 0
                while i < len(lines):
                    if not lines[i].startswith("$ "):
                        failures += 1
                        print("FAIL %s:%d: a console block starts with its command, '$ ...'"
                              % (page, start + 1 + i))
                        break
                    command, i = lines[i][2:], i + 1
                    shown = []
                    while i < len(lines) and not lines[i].startswith("$ "):
                        shown.append(lines[i].rstrip())
                        i += 1
                    count += 1
                    done = subprocess.run(["sh", "-c", command], cwd=work, env=env,
                                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                          stderr=subprocess.STDOUT, timeout=30, check=False)
                    got = [l.rstrip() for l in done.stdout.decode("utf-8", "replace").splitlines()]
                    if "..." in shown:
                        shown = shown[:shown.index("...")]
                        got = got[:len(shown)]
                    if got != shown:
                        failures += 1
                        print("FAIL %s:%d: $ %s\n  the page shows:\n%s\n  it printed:\n%s"
                              % (page, start, command, "\n".join("    " + l for l in shown),
                                 "\n".join("    " + l for l in got)))
    print("docs examples: %d commands, %d failed" % (count, failures))
    return failures == 0 and count > 0


def measured_text(source, page):
    text = read(os.path.join(source, page))
    marks = MEASURED[page]
    if marks is None:
        return text
    begin, end = text.find(marks[0]), text.find(marks[1])
    return text[begin:end] if 0 <= begin < end else ""


def paragraphs(text):
    """Paragraphs and list items, as (line number, text); code blocks left out."""
    found, current, start, code = [], [], 0, False
    for number, line in enumerate(text.splitlines(), 1):
        if line.lstrip().startswith("```"):
            code = not code
            continue
        if code or not line.strip() or line.lstrip().startswith(("- ", "* ", "| ")):
            if current:
                found.append((start, " ".join(current)))
            current = []
            if code or not line.strip():
                continue
        if not current:
            start = number
        current.append(line.strip())
    if current:
        found.append((start, " ".join(current)))
    return found


def figures(source):
    failures = quoted = 0
    held = {page: set(FIGURE.findall(measured_text(source, page))) for page in MEASURED}
    for page in pages(source):
        text = read(os.path.join(source, page))
        if page in MEASURED:
            if MEASURED[page] is None:
                continue
            text = text.replace(measured_text(source, page), "")
        here = os.path.dirname(page)
        for number, paragraph in paragraphs(text):
            found = FIGURE.findall(CODE.sub("", paragraph))
            if not found:
                continue
            linked = {os.path.normpath(os.path.join(here, t.split("#")[0]))
                      for t, _ in LINK.findall(paragraph)} & set(MEASURED)
            for figure in found:
                quoted += 1
                if not linked:
                    failures += 1
                    print("FAIL %s:%d: %s is quoted without a link to the page that holds it"
                          % (page, number, figure))
                elif not any(figure in held[p] for p in linked):
                    failures += 1
                    print("FAIL %s:%d: %s is not what %s holds now; its figures: %s"
                          % (page, number, figure, " or ".join(sorted(linked)),
                             ", ".join(sorted(set().union(*(held[p] for p in linked))))))
    print("docs figures: %d quoted, %d not as the measured pages hold them" % (quoted, failures))
    return failures == 0


def links(dirs):
    paths = []
    for directory in dirs:
        readme = os.path.join(directory, "README.md")
        paths.append(readme if os.path.exists(readme) or not os.path.exists(readme + ".gz")
                     else readme + ".gz")
        docs = os.path.join(directory, "docs")
        if os.path.isdir(docs):
            paths += sorted(os.path.join(docs, n) for n in os.listdir(docs) if n.endswith(".md"))
    failures = count = 0
    for path in paths:
        here = os.path.dirname(path)
        for target in (a or b for a, b in LINK.findall(read(path))):
            if re.match(r"^([a-z]+:|#)", target):
                continue
            count += 1
            if not os.path.isfile(os.path.join(here, target.split("#")[0])):
                failures += 1
                print("FAIL %s: the link %s names no file there" % (path, target))
    print("docs links: %d relative links in %d files, %d broken" % (count, len(paths), failures))
    return failures == 0


def installed(build, cmake):
    with tempfile.TemporaryDirectory() as stage:
        subprocess.run([cmake, "--install", build, "--prefix", stage], check=True,
                       stdout=subprocess.DEVNULL, timeout=60)
        return links([os.path.join(stage, "share", "doc", "yearcal")])


def main():
    program, command, args = sys.argv[1], sys.argv[2], sys.argv[3:]
    if command == "examples":
        ok = examples(program, args[0])
    elif command == "figures":
        ok = figures(args[0])
    elif command == "links":
        ok = links(args)
    elif command == "installed":
        ok = installed(args[0], args[1])
    else:
        sys.exit(__doc__)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
