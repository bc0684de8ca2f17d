#!/usr/bin/env python3
"""Alignment check: text that starts at the same source column after a tab
or a run of blanks starts at the same horizontal position on the page.

Listings of tests/tex/align.c and of the example are typeset (without the
ActualText spans, so that pdftotext reports the glyphs themselves), word
positions are read with `pdftotext -bbox`, and every source line is matched
to its line on the page.  For each source column the left edges of the
words that start there after a tab or a blank run (and of the words at the
start of a line) must agree within 0.2pt, except where the text before has
run past that column (the style then sets a small space instead).  With
--keys (given once or more) the listings are typeset once more with each
key list as package options (themes, frames, highlighted lines, line
ranges: only the lines set are matched).

usage: check_align.py [--bin DIR] [--keys KEYS ...]
"""

import argparse
import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import texlib  # noqa: E402

TOLERANCE = 0.2


def pdf_lines(pdf):
    """Lines of words, page by page, top to bottom: lists of (xmin, xmax, text)."""
    return [[(w.x0, w.x1, w.text) for w in row]
            for row in texlib.word_rows(texlib.pdf_words(pdf))]


def source_tokens(line, tab_width=8):
    """(column, text, aligned) for each blank-separated token of a source line;
    aligned is true after a tab or a run of two or more blanks, and at the
    start of the line."""
    tokens = []
    col = 0
    i = 0
    gap = ""
    while i < len(line):
        c = line[i]
        if c in " \t":
            gap += c
            col = (col // tab_width + 1) * tab_width if c == "\t" else col + 1
            i += 1
            continue
        start = col
        j = i
        while j < len(line) and line[j] not in " \t":
            j += 1
            col += 1
        aligned = not tokens or "\t" in gap or len(gap) >= 2
        tokens.append((start, line[i:j], aligned))
        gap = ""
        i = j
    return tokens


def check_file(engine, tex, source, tally, label, ranges=None):
    ok, msg, _ = texlib.compile_tex(engine, tex)
    if not tally.check("%s compiles [%s]" % (label, engine), ok, msg):
        return
    lines = pdf_lines(texlib.pdf_path(tex))
    src = [l.rstrip("\n") for n, l in enumerate(open(source, encoding="utf-8", errors="replace"), 1)
           if texlib.shown(n, ranges)]
    columns = {}
    unmatched = []
    pos = 0
    for s in src:
        toks = source_tokens(s)
        if not toks:
            continue
        want = "".join(t[1] for t in toks)
        found = None
        for k in range(pos, len(lines)):
            words = lines[k]
            # a line number stands in the left margin, a procedure name in
            # the right one
            if len(words) > 1 and words[0][2].isdigit() and not want.startswith(words[0][2]):
                words = words[1:]
            joined = ""
            kept = []
            for w in words:
                if joined == want:
                    break
                joined += w[2]
                kept.append(w)
            if joined == want:
                found = kept
                pos = k + 1
                break
        if found is None:
            unmatched.append(s)
            continue
        # the page's words by the offset at which they start in the line's text
        starts = {}
        offset = 0
        for w in found:
            starts[offset] = w
            offset += len(w[2])
        offset = 0
        previous = None
        for col, text, aligned in toks:
            word = starts.get(offset)
            if aligned:
                if word is None:
                    unmatched.append(s + " (no word starts at %r)" % text)
                else:
                    columns.setdefault(col, []).append((word[0], previous, text))
            offset += len(text)
            # right edge of the text before the next token
            previous = max(w[1] for o, w in starts.items() if o < offset)
    tally.check("%s: every source line found on the page [%s]" % (label, engine),
                not unmatched, "; ".join(unmatched[:3]))
    bad = []
    checked = 0
    for col, entries in sorted(columns.items()):
        if len(entries) < 2:
            continue
        # words whose left neighbour ran past the column are not aligned
        xs = [x for x, before, _ in entries]
        target = min(xs)
        fair = [(x, t) for x, before, t in entries if before is None or before < target - 0.5]
        checked += len(fair)
        if fair and max(x for x, _ in fair) - min(x for x, _ in fair) > TOLERANCE:
            bad.append("column %d: %s" % (col, ", ".join("%s@%.2f" % (t, x) for x, t in fair)))
    tally.check("%s: %d words at %d shared columns aligned [%s]"
                % (label, checked, len(columns), engine), not bad and checked > 0,
                "; ".join(bad[:3]))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin")
    ap.add_argument("--keys", action="append", default=[],
                    help="also typeset with these package options")
    args = ap.parse_args()
    bindir = texlib.find_bin(args.bin)
    work = texlib.workdir("vellum-align-")
    tally = texlib.Tally("tex-align")
    sources = [("align.c", os.path.join(texlib.HERE, "align.c"), texlib.TEST_DEFS),
               ("hello.c", texlib.EXAMPLE, texlib.example_defs())]
    for k, keys in enumerate([""] + args.keys):
        for label, path, defs in sources:
            if keys:
                label += " {%s}" % keys
            for engine in texlib.engines():
                d = os.path.join(work, "%s-%s-%d" % (os.path.basename(path), engine, k))
                os.makedirs(d)
                shutil.copy(path, d)
                tex = os.path.join(d, "listing.tex")
                rc, err = texlib.vellum(bindir, ["-d", defs, "-l", "c", os.path.basename(path)],
                                        tex, d)
                if not tally.check("%s formatted" % label, rc == 0, err.strip()):
                    continue
                texlib.use_options(tex, "actualtext=false" + ("," + keys if keys else ""))
                check_file(engine, tex, path, tally, label, texlib.line_ranges(keys))
    shutil.rmtree(work, ignore_errors=True)
    return tally.finish()


if __name__ == "__main__":
    sys.exit(main())
