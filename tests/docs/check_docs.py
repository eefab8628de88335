"""Checks of the README and the pages in docs/, as a reader meets them.

usage: check_docs.py YEARCAL examples SOURCE_DIR
       check_docs.py YEARCAL figures SOURCE_DIR
       check_docs.py YEARCAL links DIR...
       check_docs.py YEARCAL installed BUILD_DIR CMAKE
       check_docs.py YEARCAL places SOURCE_DIR SOURCE_DIR

examples   every ```console block runs as written: each "$ " line is a
           command for sh, in a new folder for each block, with YEARCAL's
           folder first on PATH; the lines after it are what it prints,
           standard error included, as a terminal shows both. A line "..."
           ends what is shown: the output goes on. Lines are compared
           without trailing spaces, which a rendered page does not show.
figures    the pages that scripts write (docs/benchmarks.md, by bench/bench.py,
           and docs/test-time.md, by scripts/suite-time.sh) each name the
           commit they measured. The README quotes no figure with a decimal
           point outside `code`: it links to those pages. Another page
           quotes one only in a paragraph that links to the page that holds
           it, and only as that page holds it.
links      every relative link and picture of README.md (or README.md.gz)
           in each DIR, and of the pages in its docs/, names a file that is
           there as it is.
installed  `cmake --install BUILD_DIR` into a new folder, then `links` on
           the pages it lays down; every page of SOURCE_DIR but the
           contributor's is installed, no contributor's page or picture is,
           and the installed pages name (by a link or in their text) no
           page, picture, NEWS.md or LICENSE that is not beside them. The
           user's install_manifest.txt in BUILD_DIR is left as it is.
"""

import gzip
import os
import re
import subprocess
import sys
import tempfile

# The pages that scripts write, whole.
MEASURED = ("docs/benchmarks.md", "docs/test-time.md")
# How such a page names what it measured: "at commit 1a2b3c4".
MEASURED_AT = re.compile(r"\bat commit [0-9a-f]{7,40}\b")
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
    held = {}
    for page in MEASURED:
        path = os.path.join(source, page)
        text = read(path) if os.path.isfile(path) else ""
        held[page] = set(FIGURE.findall(text))
        if not text:
            failures += 1
            print("FAIL %s is missing: the script that writes it was not run" % page)
        elif not MEASURED_AT.search(text):
            failures += 1
            print("FAIL %s names no commit that it measured ('at commit ...')" % page)
    for page in pages(source):
        if page in MEASURED:
            continue
        here = os.path.dirname(page)
        for number, paragraph in paragraphs(read(os.path.join(source, page))):
            found = FIGURE.findall(CODE.sub("", paragraph))
            if not found:
                continue
            linked = {os.path.normpath(os.path.join(here, t.split("#")[0]))
                      for t, _ in LINK.findall(paragraph)} & set(MEASURED)
            for figure in found:
                quoted += 1
                if page == "README.md":
                    failures += 1
                    print("FAIL %s:%d: %s: the README quotes no measured figure by hand; it links "
                          "to %s" % (page, number, figure, " or ".join(MEASURED)))
                elif not linked:
                    failures += 1
                    print("FAIL %s:%d: %s is quoted without a link to the page that holds it"
                          % (page, number, figure))
                elif not any(figure in held[p] for p in linked):
                    failures += 1
                    print("FAIL %s:%d: %s is not what %s holds now; its figures: %s"
                          % (page, number, figure, " or ".join(sorted(linked)),
                             ", ".join(sorted(set().union(*(held[p] for p in linked))))))
    print("docs figures: %d quoted outside the measured pages, %d failed" % (quoted, failures))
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


# A place in the source, named by its words, on one line: `FILE`: `WORDS`.
# A line number would go stale whenever a line above it moved, so
# `FILE:LINE` is refused.
PLACE = re.compile(r"`([\w.-]+(?:/[\w.-]+)*)`: `([^`]+)`")
LINE_NUMBER = re.compile(r"`[\w.-]+(?:/[\w.-]+)*\.\w+:\d+`")


def places(source):
    failures = count = 0
    page = "docs/development.md"
    text = read(os.path.join(source, page))
    for number, line in enumerate(text.splitlines(), 1):
        for stale in LINE_NUMBER.findall(line):
            failures += 1
            print("FAIL %s:%d: %s names a line by its number; name it by its words" % (
                page, number, stale))
        for path, words in PLACE.findall(line):
            count += 1
            try:
                with open(os.path.join(source, path), encoding="utf-8") as f:
                    held = f.read()
            except OSError:
                failures += 1
                print("FAIL %s:%d: %s: no such file" % (page, number, path))
                continue
            if words not in held:
                failures += 1
                print("FAIL %s:%d: %s does not hold %r" % (page, number, path, words))
    print("docs places: %d places in the source named, %d not there" % (count, failures))
    return layers(source, text) and failures == 0


# A file of src/ that the layers' paragraph names; the platform's files are one layer.
LAYER_FILE = re.compile(r"`src/(\w+)\.(?:hpp|cpp)`")
QUOTED_INCLUDE = re.compile(r'^#include "(\w+)\.hpp"', re.M)


def layer(stem):
    return "console" if stem.startswith("console") else stem


def layers(source, text):
    """src/'s includes go one way, down the layers in the order the guide
    names them, main() over all: so they hold no loop."""
    paragraph = next(p for _, p in paragraphs(text) if p.startswith("The program is layers"))
    order = []
    for stem in LAYER_FILE.findall(paragraph):
        if layer(stem) not in order:
            order.append(layer(stem))
    rank = {name: i for i, name in enumerate(order)}
    rank["main"] = len(order)
    failures = 0
    src = os.path.join(source, "src")
    for name in sorted(os.listdir(src)):
        own = layer(name.rsplit(".", 1)[0])
        for included in QUOTED_INCLUDE.findall(read(os.path.join(src, name))):
            if own not in rank:
                failures += 1
                print("FAIL src/%s includes %s.hpp, but is in no layer that "
                      "docs/development.md names" % (name, included))
            elif layer(included) != own and rank.get(layer(included), len(rank)) >= rank[own]:
                failures += 1
                print("FAIL src/%s (%s) includes %s.hpp, a layer above it or none" % (
                    name, own, included))
    print("docs layers: %s, %d includes against them" % (" < ".join(order), failures))
    return failures == 0


# The pages for whoever builds or changes the program, which are not
# installed: a user of the installed program has no use for them.
CONTRIBUTORS = ("docs/building.md", "docs/development.md") + MEASURED
# A file that a page names in its text: a page, a picture, the news or the licence.
NAMED = re.compile(r"(?<![\w/.-])((?:[\w.-]+/)*(?:[\w.-]+\.(?:md|png|svg)|LICENSE))(?![\w/-])")


# A section's heading; the README's sections that its installed copy leaves out.
HEADING = re.compile(r"^## (.+)$", re.M)
SOURCE_SECTIONS = ("Build it, try it, test it", "Install")


def beside(source, docs, licence):
    """The user's pages of the source installed in docs, the contributor's
    and the pictures not; and every file that an installed page names,
    by a link or in its text, installed beside it (LICENSE where the
    build installs it)."""
    failures = count = 0
    for page in pages(source):
        there = os.path.isfile(os.path.join(docs, page))
        if page in CONTRIBUTORS and there:
            failures += 1
            print("FAIL %s, a contributor's page, is installed in %s" % (page, docs))
        elif page not in CONTRIBUTORS and not there:
            failures += 1
            print("FAIL %s is not installed in %s" % (page, docs))
    for folder, _, names in os.walk(docs):
        for name in names:
            if name.endswith((".png", ".svg")):
                failures += 1
                print("FAIL the picture %s is installed" % os.path.join(folder, name))
    for page in pages(docs):
        path = os.path.join(docs, page)
        if not os.path.isfile(path):
            continue
        text = read(path)
        # Every section of the page's source is there, but the README's for
        # whoever builds from the source.
        kept = set(HEADING.findall(text))
        for heading in HEADING.findall(read(os.path.join(source, page))):
            if heading not in kept and not (page == "README.md" and heading in SOURCE_SECTIONS):
                failures += 1
                print("FAIL the installed %s has no section %r" % (page, heading))
        targets = [a or b for a, b in LINK.findall(text)] + NAMED.findall(text)
        for target in targets:
            if re.match(r"^([a-z]+:|#)", target):
                continue
            named = os.path.normpath(os.path.join(os.path.dirname(page), target.split("#")[0]))
            if named == "LICENSE" and not licence:
                continue
            count += 1
            if not os.path.isfile(os.path.join(docs, named)):
                failures += 1
                print("FAIL the installed %s names %s, which is not installed beside it"
                      % (page, target))
    print("docs installed: %d files named, %d not installed beside the page" % (count, failures))
    return failures == 0


def installed(build, cmake, source):
    with tempfile.TemporaryDirectory() as stage:
        # The default component is all of it; named, the install writes its
        # list of files to install_manifest_Unspecified.txt, and the user's
        # install_manifest.txt (perhaps root's, after sudo) stays theirs.
        subprocess.run([cmake, "--install", build, "--prefix", stage, "--component", "Unspecified"],
                       check=True, stdout=subprocess.DEVNULL, timeout=60)
        docs = os.path.join(stage, "share", "doc", "yearcal")
        linked = links([docs])
        # A package's build leaves LICENSE out, to put it where its format wants it.
        with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as f:
            licence = "YEARCAL_INSTALL_LICENSE:BOOL=OFF\n" not in f.read()
        return beside(source, docs, licence) and linked


def main():
    program, command, args = sys.argv[1], sys.argv[2], sys.argv[3:]
    if command == "examples":
        ok = examples(program, args[0])
    elif command == "figures":
        ok = figures(args[0])
    elif command == "links":
        ok = links(args)
    elif command == "installed":
        ok = installed(args[0], args[1], args[2])
    elif command == "places":
        ok = places(args[0])
    else:
        sys.exit(__doc__)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
