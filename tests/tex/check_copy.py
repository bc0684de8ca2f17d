#!/usr/bin/env python3
"""Copy check: text taken from the PDF with pdftotext gives back the source
lines, their indentation included (tabs as blanks to the next multiple of
8), with straight quotes, underscores, tildes and hyphens as they were, and
without line numbers or margin marks.  With --keys (given once or more)
the listings are typeset once more with each key list as package options
(themes, frames, highlighted lines, line ranges: the lines left out are not
looked for).

Listings of tests/tex/copy.c, tests/tex/utf8.c, tests/tex/align.c and the
example are typeset; for every source line that is not blank the check
looks for the same text as a line of the extracted text (pdftotext -raw:
the order of the page's content, as a PDF reader copies it), in order, and
prints how many lines come back exactly.  All of them must.

usage: check_copy.py [--bin DIR] [--keys KEYS ...]
"""

import argparse
import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import texlib  # noqa: E402


def expand(line, tab_width=8):
    out = ""
    for c in line:
        if c == "\t":
            out += " " * (tab_width - len(out) % tab_width)
        else:
            out += c
    return out.rstrip()


def compare(source, extracted, ranges=None):
    """(lines back exactly, lines looked for, first misses)."""
    want = [expand(l.rstrip("\n")) for n, l in enumerate(source.splitlines(), 1)
            if texlib.shown(n, ranges)]
    want = [w for w in want if w.strip()]
    got = [l.rstrip() for l in extracted.splitlines()]
    found = 0
    misses = []
    pos = 0
    for w in want:
        try:
            k = got.index(w, pos)
        except ValueError:
            misses.append(w)
            continue
        found += 1
        pos = k + 1
    return found, len(want), misses


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin")
    ap.add_argument("--keys", action="append", default=[],
                    help="also typeset with these package options")
    args = ap.parse_args()
    bindir = texlib.find_bin(args.bin)
    work = texlib.workdir("vellum-copy-")
    tally = texlib.Tally("tex-copy")
    sources = [(os.path.join(texlib.HERE, n), texlib.TEST_DEFS)
               for n in ("copy.c", "utf8.c", "align.c")]
    sources.append((texlib.EXAMPLE, texlib.example_defs()))
    for k, keys in enumerate([""] + args.keys):
        label = " {%s}" % keys if keys else ""
        for path, defs in sources:
            name = os.path.basename(path)
            source = open(path, encoding="utf-8").read()
            for engine in texlib.engines():
                d = os.path.join(work, "%s-%s-%d" % (name, engine, k))
                os.makedirs(d)
                shutil.copy(path, d)
                tex = os.path.join(d, "listing.tex")
                rc, err = texlib.vellum(bindir, ["-d", defs, "-l", "c", name], tex, d)
                if not tally.check("%s formatted" % name, rc == 0, err.strip()):
                    continue
                if keys:
                    texlib.use_options(tex, keys)
                ok, msg, _ = texlib.compile_tex(engine, tex)
                if not tally.check("%s%s compiles [%s]" % (name, label, engine), ok, msg):
                    continue
                text = texlib.pdftotext(texlib.pdf_path(tex), "-raw")
                found, total, misses = compare(source, text, texlib.line_ranges(keys))
                print("copy: %d of %d lines of %s%s come back exactly [%s]"
                      % (found, total, name, label, engine))
                tally.check("%s%s copies back [%s]" % (name, label, engine), found == total,
                            "missing: " + " | ".join(misses[:3]))
    shutil.rmtree(work, ignore_errors=True)
    return tally.finish()


if __name__ == "__main__":
    sys.exit(main())
