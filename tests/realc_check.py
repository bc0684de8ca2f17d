#!/usr/bin/env python3
"""Formats a real C source of a few thousand lines found on this machine and
checks the listing: every comment mark \\C{} closed by \\CE{}, every string
mark \\S{} closed by \\SE{}, one formatted line per source line, and every
function definition of the file in an \\index{} entry.

The source is looked for at run time under /usr (sources and examples that
packages install); nothing of it is kept in the repository.  When none is
found the check is skipped with exit status 77.

usage: realc_check.py [--bin DIR] [--file FILE.c]
"""

import argparse
import collections
import os
import re
import subprocess
import sys
import tempfile

SEARCH_ROOTS = ["/usr/share/doc", "/usr/include", "/usr/share", "/usr/src", "/usr/lib"]
MIN_LINES = 1500
MAX_LINES = 20000

# A small C definition: keywords, both comment forms, strings, character
# literals, braces, and C procedure headers (an identifier before "(" on a
# line outside all blocks, unless the line ends a declaration, assigns, or
# is an old-style prototype macro with doubled parentheses).
C_DEFINITION = r"""# definitions for the real-C check
c|C:\
	:kw=auto break case char const continue default do double else enum extern float for goto if inline int long register restrict return short signed sizeof static struct switch typedef union unsigned void volatile while #define #include #if #ifdef #ifndef #else #elif #endif #undef:\
	:cb=/*:ce=*/:ab=//:ae=$:\
	:sb=":se=\e":lb=':le=\e':\
	:bb={:be=}:cf:\
	:pb=\p\d?\(:np=(;|=|\(\(|(\dtypedef\d)):
"""


def find_source():
    best = None
    for root in SEARCH_ROOTS:
        for dirpath, dirnames, filenames in os.walk(root):
            dirnames.sort()
            for name in sorted(filenames):
                if not name.endswith(".c"):
                    continue
                path = os.path.join(dirpath, name)
                try:
                    with open(path, "rb") as f:
                        lines = f.read().count(b"\n")
                except OSError:
                    continue
                if MIN_LINES <= lines <= MAX_LINES and (best is None or lines > best[0]):
                    best = (lines, path)
    return best[1] if best else None


def function_names(source_lines):
    """Names of the function definitions: a line "{" in the first column
    whose header, a few lines above and starting in the first column, has an
    identifier before "("."""
    names = []
    for j, line in enumerate(source_lines):
        if not line.startswith("{"):
            continue
        k = j - 1
        header = None
        while k >= 0 and j - k <= 12:
            text = source_lines[k].rstrip("\n")
            stripped = text.strip()
            if not stripped:
                k -= 1
                continue
            if (stripped.startswith("#") or stripped.endswith(";")
                    or stripped.startswith("}") or stripped.endswith("*/")):
                break
            if text[:1] not in (" ", "\t") and "(" in text:
                header = text
            k -= 1
        if header is None:
            continue
        m = re.search(r"([A-Za-z_]\w*)\s*\(", header)
        if m and m.group(1) not in ("if", "while", "for", "switch", "return", "sizeof"):
            names.append(m.group(1))
    return names


def tex_name(name):
    return name.replace("_", "\\_")


def check_marks(out, opener, closer, what):
    problems = []
    open_at = None
    for m in re.finditer(re.escape(opener) + "|" + re.escape(closer), out):
        if m.group(0) == opener:
            if open_at is not None:
                problems.append(f"{what} opened twice (offset {m.start()})")
            open_at = m.start()
        else:
            if open_at is None:
                problems.append(f"{what} closed while not open (offset {m.start()})")
            open_at = None
    if open_at is not None:
        problems.append(f"{what} still open at the end (offset {open_at})")
    return problems


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", default=os.path.join(here, "..", "build", "bin"))
    ap.add_argument("--file")
    args = ap.parse_args()

    source = args.file or find_source()
    if source is None:
        print("SKIP: no C source of a few thousand lines found under /usr")
        return 77
    vellum = os.path.abspath(os.path.join(args.bin, "vellum"))
    with open(source, "rb") as f:
        raw = f.read()
    source_lines = [l.decode("latin-1") for l in raw.split(b"\n")]
    if source_lines and source_lines[-1] == "":
        source_lines.pop()

    with tempfile.TemporaryDirectory() as tmp:
        defs = os.path.join(tmp, "vellumdef")
        with open(defs, "w") as f:
            f.write(C_DEFINITION)
        run = subprocess.run([vellum, "-i", "-d", defs, "-l", "c", source],
                             capture_output=True, cwd=tmp, timeout=300)
    out = run.stdout.decode("latin-1")
    err = run.stderr.decode("latin-1")

    problems = []
    if run.returncode != 0:
        problems.append(f"exit status {run.returncode}")
    if err:
        problems.append("messages on standard error: " + err[:300])
    problems += check_marks(out, "\\C{}", "\\CE{}", "comment")
    problems += check_marks(out, "\\S{}", "\\SE{}", "string")

    formatted = out.count("\\L{\\LB{")
    expected = sum(1 for l in source_lines if l != "\f")
    if formatted != expected:
        problems.append(f"{formatted} formatted lines for {expected} source lines")

    names = function_names(source_lines)
    if len(names) < 5:
        problems.append(f"only {len(names)} function definitions recognised in the source")
    # A name defined several times (through a macro) needs as many entries.
    wanted = collections.Counter(names)
    missing = [n for n, k in sorted(wanted.items())
               if out.count("\\index{" + tex_name(n) + "}") < k]
    if missing:
        problems.append(f"{len(missing)} of {len(names)} functions without an index entry: "
                        + ", ".join(missing[:20]))

    print(f"{source}: {len(source_lines)} lines, {formatted} formatted, "
          f"{len(names)} functions, {out.count(chr(92) + 'index{')} index entries")
    for p in problems:
        print("FAIL:", p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
