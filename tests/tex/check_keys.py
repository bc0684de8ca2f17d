#!/usr/bin/env python3
"""Key check: the keys of \\vellumset and of one listing, read back from
the PDF.

These documents, each compiled with pdflatex, lualatex and xelatex:

- a report (chapters, the caption package, hyperref) with one listing of
  tests/tex/keys.c per case: line numbers on either side, their steps and
  first numbers (firstnumber=last included) and their scope (a listing's
  options end with it), a line range (the numbers are the source's, a gap
  mark stands for the lines left out, a comment opened in a left-out line
  keeps its colour), highlighted lines (the highlight colour behind them,
  no word moved), captions above and below, labels through \\ref and
  \\autoref, numbering per chapter, the list of listings, a float, each
  frame, each theme, a background, and a coloured, framed listing that
  breaks across pages without colouring the text after it;
- an embedded document (vellum -e): options after %[ through
  \\VLbegin[...], a listing continued after %* going on with its numbers
  and without a second caption, \\listoflistings, unknown keys and bad
  values (warnings, no errors), and no xcolor without a colour key;
- a two-column KOMA-Script article with babel french, hyperref and a
  captioned listing with a line range;
- a beamer frame with the colour theme;
- small documents of the numbers' step at every level (package option,
  \\vellumset, one listing) and of the caption's word and the list's
  heading renamed by the names of listings and minted.

Then the article of five listings converted from listings and minted (the
listings one, and a document of firstline numbers, also built with listings
itself as the oracle; the firstline document also with the side given as a
package option, with linenos, and with lines=) and the features users ask
those packages for most.

Numbers and captions are read with pdftotext -bbox, colours by sampling the
pixels of pdftoppm pages.

usage: check_keys.py [--bin DIR] [--keep]
"""

import argparse
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import texlib  # noqa: E402

KEYS_C = os.path.join(texlib.HERE, "keys.c")
RES = 100  # dpi of the sampled pages

# --------------------------------------------------------------- the page


def cases(words):
    """{name: words}: each word belongs to the marker word CASE-name that
    stands last above it (on its page or an earlier one); END-CASES ends
    the last case.  (Placed by position: pdftotext's order of the words
    need not be the page's.)"""
    marks = sorted((w[0], w[2], w[5][5:] if w[5] != "END-CASES" else None)
                   for w in words if w[5].startswith("CASE-") or w[5] == "END-CASES")
    out = {m[2]: [] for m in marks if m[2]}
    for w in words:
        if w[5].startswith("CASE-") or w[5] == "END-CASES":
            continue
        owner = None
        for page, y, name in marks:
            if (page, y - 1) <= (w[0], w[2]):
                owner = name
        if owner:
            out[owner].append(w)
    return out


class Pages:
    """Pixels of the PDF's pages, rendered on demand."""

    def __init__(self, pdf):
        self.pdf = pdf
        self.pages = {}

    def page(self, p):
        if p not in self.pages:
            data = subprocess.run(["pdftoppm", "-r", str(RES), "-f", str(p), "-l", str(p),
                                   self.pdf], stdout=subprocess.PIPE, check=True).stdout
            head = data.split(b"\n", 3)
            w, h = map(int, head[1].split())
            self.pages[p] = (w, h, head[3])
        return self.pages[p]

    def rgb(self, p, x, y):
        w, h, px = self.page(p)
        i, j = int(x * RES / 72), int(y * RES / 72)
        if not (0 <= i < w and 0 <= j < h):
            return (255, 255, 255)
        k = 3 * (j * w + i)
        return tuple(px[k:k + 3])

    def ink(self, word):
        """The colour of a word's glyphs: blue, green, red, neutral or none."""
        p, x0, y0, x1, y1 = word[:5]
        tally = {}
        n = 0
        step = 72.0 / RES
        y = y0
        while y < y1:
            x = x0
            while x < x1:
                c = classify(self.rgb(p, x, y))
                if c != "white":
                    n += 1
                    tally[c] = tally.get(c, 0) + 1
                x += step
            y += step
        if not n:
            return "none"
        hue = max((k for k in tally if k != "neutral"), key=lambda k: tally[k], default=None)
        if hue and tally[hue] > 0.3 * n:
            return hue
        return "neutral"

    def darkest(self, word):
        p, x0, y0, x1, y1 = word[:5]
        best = 255
        step = 72.0 / RES
        y = y0
        while y < y1:
            x = x0
            while x < x1:
                best = min(best, min(self.rgb(p, x, y)))
                x += step
            y += step
        return best


def classify(c):
    r, g, b = c
    if min(c) > 225:
        return "white"
    if b - max(r, g) > 40:
        return "blue"
    if g - max(r, b) > 25:
        return "green"
    if r - max(g, b) > 50:
        return "red"
    if r > 200 and g > 180 and b < 150:
        return "yellow"
    return "neutral" if max(c) - min(c) < 30 else "other"


def find(words, text):
    return [w for w in words if w[5] == text]


def code_rows(ws):
    """Rows of a case that belong to the listing's code: below the \\File
    heading's rule (the heading row holds "bytes")."""
    rows = texlib.word_rows(ws)
    for k, r in enumerate(rows):
        if any(w[5] == "bytes" for w in r):
            rows = rows[k + 1:]
            break
    # nor a caption (a captioned listing has no heading)
    rows = [r for r in rows if r[0][5] != "Listing"]
    # not the page numbers
    return [r for r in rows if not (len(r) == 1 and r[0][5].isdigit() and r[0][2] > 680)]


def numbers(rows, side, right=None):
    """The line numbers in the number column, top to bottom: numbers left
    of where the code starts, or right of the code's right edge (of the
    listing's width where given)."""
    code = [w for r in rows for w in r if not w[5].isdigit() and w[5].strip(".")]
    if not code:
        return []
    left = codex(rows)
    if right is None:
        right = max(w[3] for w in code)
    out = []
    for w in sorted((w for r in rows for w in r), key=lambda w: (w[0], w[2])):
        if w[5].isdigit() and (w[3] < left - 1 if side == "left" else w[1] > right + 1):
            out.append(int(w[5]))
    return out


def codex(rows):
    """Where the code starts: the left edge that most code rows share (not
    line numbers, gap marks or names in the margin)."""
    starts = {}
    for r in rows:
        ws = [w for w in r if not w[5].isdigit() and w[5].strip(".")]
        if ws:
            x = round(ws[0][1], 1)
            starts[x] = starts.get(x, 0) + 1
    best = max(starts.values())
    return min(x for x, n in starts.items() if n == best)


def row_with(rows, text):
    for r in rows:
        if any(w[5] == text for w in r):
            return r
    return None


# ----------------------------------------------------------- the documents

REPORT = r"""\documentclass{report}
\usepackage[labelsep=period]{caption}
\usepackage[actualtext=false]{vellum}
\vellumset{theme=color}\vellumset{theme=classic, highlightcolor=yellow}
\usepackage{hyperref}
\makeatletter
\AtBeginDocument{\@ifpackageloaded{xcolor}{\gdef\xcstate{XCOLOR-YES}}{\gdef\xcstate{XCOLOR-NO}}}
\makeatother
\begin{document}
\xcstate
\listofvellum
\chapter{One}
\noindent CASE-refs \ref{lst:alpha} and \autoref{lst:alpha} and \autoref{lst:gamma}.
\par\noindent CASE-left
\inputvellum[numbers=2, caption=Alpha caption, label=lst:alpha]{frag}
\noindent CASE-right
\inputvellum[numbers=right, stepnumber=1, firstnumber=10, captionpos=b, caption=Beta caption, procnames]{frag}
\clearpage\noindent CASE-last
\inputvellum[firstnumber=last, stepnumber=10]{frag}
\clearpage\noindent CASE-none
\inputvellum[numbers=none]{frag}
\clearpage\noindent CASE-default
\inputvellum{frag}
\clearpage\noindent CASE-range
\inputvellum[lines={5-7,14-16}, theme=color]{frag}
\noindent CASE-rangefirst
\inputvellum[lines={9-10}, firstnumber=101, stepnumber=1, highlight={9}]{frag}
\clearpage\noindent CASE-highlight
\inputvellum[highlight={9-10}, numbers=none]{frag}
\clearpage\noindent CASE-plain
\inputvellum[numbers=none]{frag}
\clearpage\noindent CASE-single
\inputvellum[frame=single, framecolor=red, rulewidth=1pt, numbers=none]{frag}
\clearpage\noindent CASE-lines
\inputvellum[frame=lines, framecolor=red, rulewidth=1pt, numbers=none]{frag}
\clearpage\noindent CASE-leftline
\inputvellum[frame=leftline, framecolor=red, rulewidth=1pt, numbers=none]{frag}
\clearpage\noindent CASE-topline
\inputvellum[frame=topline, framecolor=red, rulewidth=1pt, numbers=none]{frag}
\clearpage\noindent CASE-bottomline
\inputvellum[frame=bottomline, framecolor=red, rulewidth=1pt, numbers=none]{frag}
\clearpage\noindent CASE-gray
\inputvellum[theme=gray, numbers=none]{frag}
\clearpage\noindent CASE-classic
\inputvellum[theme=classic, numbers=none]{frag}
\clearpage\noindent CASE-background
\inputvellum[background=blue!25, numbers=none]{frag}
\noindent CASE-float FLOAT-MARK
\inputvellum[float=t, caption=Floating caption, numbers=none]{frag}
AFTER-FLOAT
\chapter{Two}
\noindent CASE-gamma
\inputvellum[caption=Gamma caption, label=lst:gamma]{frag}
\clearpage\noindent CASE-long
\inputvellum[theme=color, frame=single, background=yellow!15]{long}
\noindent CASE-afterlong AFTER-LONG plain words after it.
\par\noindent END-CASES
\end{document}
"""

EMBEDDED = r"""%@0
\documentclass{article}
\usepackage[actualtext=false]{vellum}
\makeatletter
\AtBeginDocument{\@ifpackageloaded{xcolor}{\gdef\xcstate{XCOLOR-YES}}{\gdef\xcstate{XCOLOR-NO}}}
\makeatother
\vellumset{nosuchkey=1, numbers=bogus, lines={x-y}}
\begin{document}
\xcstate
\listoflistings
\noindent CASE-emb
%#c
%[\VLbegin[numbers=right, stepnumber=1, caption=Embedded caption]
int a;
int b;
int c;
%*
int d;
int e;
%]
\noindent CASE-after
%[
int f;
int g;
int h;
int i;
int j;
%]
\noindent END-CASES
\end{document}
"""

KOMA = r"""\documentclass[twocolumn,french]{scrartcl}
\usepackage[T1]{fontenc}
\usepackage[french]{babel}
\usepackage[procnames,actualtext=false]{vellum}
\usepackage{hyperref}
\begin{document}
\section{Un exemple}
\noindent CASE-ref Le \autoref{lst:twice} double son argument.
\par\noindent CASE-koma
\inputvellum[caption={La fonction twice}, label=lst:twice, lines={9-12}]{frag}
\noindent END-CASES
\end{document}
"""

BEAMER = r"""\documentclass{beamer}
\usepackage[actualtext=false]{vellum}
\vellumset{theme=color, frame=single}
\begin{document}
\begin{frame}{Keys}
\noindent CASE-beamer
\inputvellum[lines={7-12}]{frag}
\noindent END-CASES
\end{frame}
\end{document}
"""


# The step of the numbers at every level: a side asked for numbers every
# line unless a step is asked for too, before or after it, at any level;
# numbers=<n> is a step.  {document: (package options, [(case, settings
# before the listing, the listing's options, side, numbers)])}
FRAG_ALL = list(range(1, 21))
NUMSTEP = {
    "numstep-side": ("numbers=left", [
        ("pkgside", "", "", "left", FRAG_ALL),
        ("stepafter", "", "stepnumber=3", "left", list(range(3, 21, 3))),
        ("setstep", "\\vellumset{stepnumber=4}", "numbers=right", "right", [4, 8, 12, 16, 20]),
        ("numbersn", "", "numbers=7, numbers=left", "left", [7, 14]),
        ("linenos", "\\vellumset{stepnumber=10}", "linenos", "left", [10, 20]),
    ]),
    "numstep-step": ("stepnumber=2", [
        ("pkgstep", "", "numbers=right", "right", list(range(2, 21, 2))),
        ("setside", "\\vellumset{numbers=left}", "", "left", list(range(2, 21, 2))),
    ]),
    "numstep-none": ("", [
        ("default", "", "", "left", [5, 10, 15, 20]),
        ("side", "", "numbers=right", "right", FRAG_ALL),
        ("back", "", "", "left", [5, 10, 15, 20]),
    ]),
}


def numstep_doc(name):
    opts, rows = NUMSTEP[name]
    body = "".join("\\noindent CASE-%s\n{%s\\inputvellum[%s]{frag}}\n" % (case, pre, keys)
                   for case, pre, keys, _, _ in rows)
    return ("\\documentclass{article}\n\\usepackage[actualtext=false%s]{vellum}\n\\begin{document}\n"
            "%s\\noindent END-CASES\n\\end{document}\n" % ("," + opts if opts else "", body))


def check_numstep(name):
    def check(t, eng, pdf):
        c = cases(texlib.pdf_words(pdf))
        for case, pre, keys, side, want in NUMSTEP[name][1]:
            got = numbers(code_rows(c[case]), side)
            t.check("%s: [%s] after %s, package [%s] [%s]" % (name, keys, pre or "nothing",
                                                            NUMSTEP[name][0], eng),
                    got == want, "%s, wanted %s" % (got, want))
    return check


# The names a document written for listings or minted renames the
# caption's word and the list's heading with: {document: (preamble, the
# list's command, heading, caption word)}; the last with listings loaded
# after the style as a peer, whose names leave the style's alone.
VL = "\\usepackage[actualtext=false]{vellum}\n"
NAMES = {
    "names-listings": (VL + "\\renewcommand\\lstlistingname{Program}\n"
                       "\\renewcommand\\lstlistlistingname{Programs}\n", "\\lstlistoflistings",
                       "Programs", "Program"),
    "names-minted": (VL + "\\renewcommand\\listingscaption{Code}\n"
                     "\\renewcommand\\listoflistingscaption{All the code}\n", "\\listoflistings",
                     "All the code", "Code"),
    "names-babel": ("\\usepackage[ngerman]{babel}\n" + VL +
                    "\\addto\\captionsngerman{\\renewcommand\\lstlistingname{Quelltext}%\n"
                    "  \\renewcommand\\lstlistlistingname{Verzeichnis}}\n", "\\lstlistoflistings",
                    "Verzeichnis", "Quelltext"),
    "names-peer": (VL + "\\usepackage{listings}\n", "\\listofvellum", "List of Listings", "Listing"),
    "names-mintedafter": (VL + "\\usepackage{minted}\n\\renewcommand\\listingscaption{Code}\n",
                          "\\listofvellum", "List of Listings", "Code"),
    "names-mintedbefore": ("\\usepackage{minted}\n" + VL + "\\renewcommand\\listingscaption{Code}\n"
                           "\\renewcommand\\listoflistingscaption{All the code}\n", "\\listofvellum",
                           "All the code", "Code"),
}
# minted's part in those documents (the real one needs a shell escape):
# it defines the two names when it loads, with \newcommand.
MINTED_STANDIN = r"""\ProvidesPackage{minted}[2000/01/01 stand-in of the checks]
\newcommand\listingscaption{Listing}
\newcommand\listoflistingscaption{List of Listings}
"""


def names_doc(name):
    pre, listcmd = NAMES[name][:2]
    return ("\\documentclass{article}\n%s\\begin{document}\n%s\n"
            "\\inputvellum[caption=Alpha caption]{frag}\n\\end{document}\n" % (pre, listcmd))


def check_names(name):
    def check(t, eng, pdf):
        heading, word = NAMES[name][2:]
        rows = [" ".join(w[5] for w in r) for r in texlib.word_rows(texlib.pdf_words(pdf))]
        t.check("%s: list heading and caption word [%s]" % (name, eng),
                rows and rows[0] == heading and rows[1].startswith("1 Alpha caption")
                and "%s 1: Alpha caption" % word in rows, " | ".join(rows[:4]))
    return check


def long_source():
    out = ["/* a long listing, over two pages */"]
    for i in range(1, 70):
        out.append('static int f%d(void) { return %d; }\t/* the %dth */' % (i, i, i))
    return "\n".join(out) + "\n"


# ------------------------------------------------------------- the checks


def check_report(t, eng, pdf):
    words = texlib.pdf_words(pdf)
    c = cases(words)
    px = Pages(pdf)
    texts = [w[5] for w in words]
    t.check("xcolor loaded for a colour key [%s]" % eng, "XCOLOR-YES" in texts)

    # the list of listings, its entries numbered per chapter
    first = [w for w in words if w[0] < find(words, "CASE-refs")[0][0]]
    lol = " | ".join(" ".join(w[5] for w in row) for row in texlib.word_rows(first))
    want = ["1.1 Alpha caption", "1.2 Beta caption", "1.3 Floating caption", "2.1 Gamma caption"]
    t.check("list of listings [%s]" % eng, all(x in lol for x in want), lol[:200])

    refs = " ".join(w[5] for w in c.get("refs", []))
    t.check("\\ref and \\autoref [%s]" % eng,
            refs.startswith("1.1 and Listing 1.1 and Listing 2.1"), refs)

    def caption_y(ws, name):
        seq = [w[5] for w in ws]
        for k in range(len(seq) - 2):
            if seq[k] == "Listing" and seq[k + 2] == name:
                return ws[k][2], seq[k + 1]
        return None, None

    rows = {name: code_rows(ws) for name, ws in c.items()}
    y, num = caption_y(c["left"], "Alpha")
    t.check("caption above, caption package style [%s]" % eng,
            y is not None and num == "1.1." and y < rows["left"][0][0][2], "%s %s" % (y, num))
    y, num = caption_y(c["right"], "Beta")
    t.check("captionpos=b [%s]" % eng,
            y is not None and num == "1.2." and y > max(w[2] for w in rows["right"][-2]),
            "%s %s" % (y, num))
    y, num = caption_y(c["gamma"], "Gamma")
    t.check("numbered per chapter [%s]" % eng, num == "2.1.", str(num))

    # numbers
    expect = {
        "left": ("left", list(range(2, 21, 2))),
        "right": ("right", list(range(10, 30))),
        "last": ("left", [30, 40]),
        "default": ("left", [5, 10, 15, 20]),
    }
    # the heading's date ends where the listing does (a captioned
    # listing has no heading: the same width)
    full_edge = max(w[3] for w in c["default"] if w[5] == "bytes")
    for name, (side, nums) in expect.items():
        edge = max([w[3] for w in c[name] if w[5] == "bytes"] or [full_edge])
        got = numbers(rows[name], side, edge)
        t.check("numbers %s [%s]" % (name, eng), got == nums, "%s, wanted %s" % (got, nums))
    r = rows["right"]
    name = [w for row in r for w in row if w[5] == "twice"]
    nums = [w for row in r for w in row if w[5].isdigit() and w[1] > 400]
    t.check("margin names beyond numbers on the right [%s]" % eng,
            name and nums and name[0][1] > max(w[3] for w in nums) + 3,
            "%s %s" % (name and name[0][1], nums and max(w[3] for w in nums)))
    for name in ("none", "highlight"):
        got = numbers(rows[name], "left") + numbers(rows[name], "right")
        t.check("no numbers %s [%s]" % (name, eng), not got, str(got))

    # the range: source numbers, the gap mark, the lines left out, the
    # comment state of a left-out line
    r = rows["range"]
    got = numbers(r, "left")
    t.check("range numbers [%s]" % eng, got == [5, 14, 15], str(got))
    text = " ".join(w[5] for row in r for w in row)
    t.check("range lines only [%s]" % eng,
            "over" in text and "main(void)" in text and "twice(int" not in text
            and "<stdio.h>" not in text and "printf" not in text, text[:200])
    i7, i14 = [k for k, row in enumerate(r) if row_with([row], "static") or row_with([row], "main(void)")][:2] \
        if row_with(r, "static") and row_with(r, "main(void)") else (None, None)
    gap = i7 is not None and any(not w[5].strip(".") for row in r[i7 + 1:i14] for w in row)
    t.check("gap mark between the ranges [%s]" % eng, gap)
    over = find(sum(r, []), "over")
    t.check("comment state kept over left-out lines [%s]" % eng,
            over and px.ink(over[0]) == "green", over and px.ink(over[0]))
    kw = find(sum(r, []), "static")
    st = find(sum(r, []), '"string";')
    t.check("theme=color keyword and string [%s]" % eng,
            kw and st and px.ink(kw[0]) == "blue" and px.ink(st[0]) == "red",
            "%s %s" % (kw and px.ink(kw[0]), st and px.ink(st[0])))

    got = numbers(rows["rangefirst"], "left")
    row = row_with(rows["rangefirst"], "twice(int")
    t.check("ranges count the source's lines, not the numbers [%s]" % eng,
            got == [109, 110] and row and classify(px.rgb(row[0][0], codex(rows["rangefirst"]) - 1.5,
                                                          (row[0][2] + row[0][4]) / 2)) == "yellow",
            str(got))

    # highlight: colour behind lines 9-10, white elsewhere, nothing moved
    r = rows["highlight"]
    x = codex(r) - 1.5
    hl = row_with(r, "twice(int")
    plain = row_with(r, "main(void)")

    def mid(row):
        return (row[0][0], (row[0][2] + row[0][4]) / 2)

    ok = hl and plain and classify(px.rgb(mid(hl)[0], x, mid(hl)[1])) == "yellow" \
        and classify(px.rgb(mid(plain)[0], x, mid(plain)[1])) == "white"
    t.check("highlight behind its lines only [%s]" % eng, ok)

    def shape(rows):
        ys = [row[0][2] for row in rows]
        return [[round(w[1], 2) for w in row] for row in rows], [round(b - a, 2) for a, b in zip(ys, ys[1:])]

    t.check("highlight moves no word [%s]" % eng, shape(rows["highlight"]) == shape(rows["plain"]))

    # frames: red rules where the frame has them, none elsewhere
    def frame_sides(rows):
        p = rows[0][0][0]
        x0 = codex(rows)
        top = min(w[2] for w in rows[0])
        rows_p = [row for row in rows if row[0][0] == p]
        bottom = max(w[4] for w in rows_p[-1])
        left = sum(classify(px.rgb(p, x0 - 3.5, y)) == "red"
                   for y in frange(top, bottom, 2)) > 0.9 * len(list(frange(top, bottom, 2)))
        right_x = max(w[3] for row in rows_p for w in row)

        def hrule(y_from, y_to):
            for y in frange(y_from, y_to, 0.5):
                if sum(classify(px.rgb(p, xx, y)) == "red" for xx in frange(x0, x0 + 100, 2)) > 45:
                    return True
            return False
        up = hrule(top - 10, top)
        down = hrule(bottom, bottom + 10)
        right = any(all(classify(px.rgb(p, xx, y)) == "red" for y in frange(top, bottom, 4))
                    for xx in frange(right_x, right_x + 250, 0.5))
        return left, right, up, down

    want = {"single": (True, True, True, True), "lines": (False, False, True, True),
            "leftline": (True, False, False, False), "topline": (False, False, True, False),
            "bottomline": (False, False, False, True)}
    for name, sides in want.items():
        got = frame_sides(rows[name])
        t.check("frame=%s [%s]" % (name, eng), got == sides,
                "left/right/top/bottom %s, wanted %s" % (got, sides))

    # themes and the background
    r = rows["gray"]
    x = codex(r) - 1.5
    row = row_with(r, "main(void)")
    bg = px.rgb(row[0][0], x, (row[0][2] + row[0][4]) / 2)
    kw = find(sum(r, []), "static")[0]
    cm = find(sum(r, []), "over")[0]
    t.check("theme=gray: gray background, lighter comments [%s]" % eng,
            max(bg) - min(bg) < 10 and 200 < bg[0] < 250 and px.ink(kw) == "neutral"
            and px.darkest(cm) > 60 and px.darkest(kw) < 40, "%s %s %s" % (bg, px.darkest(cm), px.darkest(kw)))
    r = rows["classic"]
    inks = set(px.ink(w) for row in r for w in row)
    t.check("theme=classic has no colour [%s]" % eng, inks <= {"neutral", "none"}, str(inks))
    r = rows["background"]
    row = row_with(r, "main(void)")
    t.check("background [%s]" % eng,
            classify(px.rgb(row[0][0], codex(r) - 1.5, (row[0][2] + row[0][4]) / 2)) == "blue")

    # the float left its place: the text after it follows the mark
    mark = find(words, "FLOAT-MARK")[0]
    after = find(words, "AFTER-FLOAT")[0]
    t.check("float leaves the text in place [%s]" % eng,
            mark[0] == after[0] and -1 < after[2] - mark[2] < 20 and "Floating" in texts,
            "%s %s" % (mark[:3], after[:3]))

    # the long coloured listing breaks across pages; the text after it is
    # not coloured
    r = rows["long"]
    pages = sorted(set(row[0][0] for row in r))
    t.check("coloured framed listing breaks across pages [%s]" % eng,
            len(pages) >= 2 and any(w[5].startswith("f69") for w in words), str(pages))
    x0 = codex(r)
    sides = []
    for p in pages:
        ys = [row[0][2] for row in r if row[0][0] == p]
        sides.append(all(classify(px.rgb(p, x0 - 3.2, y)) != "white" for y in frange(min(ys) + 3, max(ys), 6)))
    t.check("its frame on every page [%s]" % eng, all(sides), str(sides))
    after = [w for w in words if w[5] in ("AFTER-LONG", "plain", "words", "after")]
    inks = set(px.ink(w) for w in after)
    dark = max(px.darkest(w) for w in after) if after else 255
    t.check("no colour after the listing [%s]" % eng,
            after and inks == {"neutral"} and dark < 50, "%s %s" % (inks, dark))


def frange(a, b, step):
    x = a
    while x <= b:
        yield x
        x += step


def check_embedded(t, eng, pdf, log):
    words = texlib.pdf_words(pdf)
    c = cases(words)
    texts = [w[5] for w in words]
    t.check("no xcolor without a colour key [%s]" % eng, "XCOLOR-NO" in texts)
    t.check("bad keys are warnings [%s]" % eng,
            "Unknown key `nosuchkey'" in log and "`bogus' is no value of key `numbers'" in log
            and "`x-y' is no value of key `lines'" in log)
    rows = texlib.word_rows(c["emb"])
    got = numbers(rows, "right")
    t.check("%[\\VLbegin[...] options, %* goes on [" + eng + "]", got == [1, 2, 3, 4, 5], str(got))
    t.check("one caption for a continued listing [%s]" % eng,
            texts.count("Embedded") == 2 and "Listing" in texts)
    rows = texlib.word_rows(c["after"])
    got = (numbers(rows, "left"), numbers(rows, "right"))
    t.check("the next listing has its own options [%s]" % eng, got == ([5], []), str(got))


def check_koma(t, eng, pdf):
    words = texlib.pdf_words(pdf)
    c = cases(words)
    ref = " ".join(w[5] for w in c["ref"])
    t.check("KOMA: \\autoref [%s]" % eng, "Listing 1" in ref, ref)
    text = " ".join(w[5] for w in c["koma"])
    t.check("KOMA: caption [%s]" % eng, "Listing 1" in text and "twice" in text, text[:120])
    got = numbers(code_rows(c["koma"]), "left")
    t.check("KOMA: range numbers [%s]" % eng, got == [9, 10], str(got))


def check_beamer(t, eng, pdf):
    words = texlib.pdf_words(pdf)
    px = Pages(pdf)
    kw = find(words, "static")
    t.check("beamer: colour theme [%s]" % eng, kw and px.ink(kw[0]) == "blue",
            kw and px.ink(kw[0]))



# ------------------------------------------- the names of other packages
# The five-listing article of tests/tex/article-listings.tex and
# article-minted.tex, with only the package's, the environment's and the
# commands' names changed, and a document of the features that users ask
# those packages for most: escapes, line labels, ranges by marker, themes,
# extra keywords, the heading, removed indentation.

FAMILIAR_FILES = ("fetch.c", "article-listings.tex", "article-minted.tex")


def from_listings(text):
    text = text.replace(r"\usepackage{listings}", r"\usepackage{vellum}")
    text = text.replace(r"\lstset", r"\vellumset").replace(r"\lstinputlisting", r"\vellumfile")
    text = re.sub(r"\\begin\{lstlisting\}(\[[^\]\n]*\])?", lambda m: r"\begin{vellumcode}%s{}" % (m.group(1) or ""), text)
    return text.replace(r"\end{lstlisting}", r"\end{vellumcode}")


def from_minted(text):
    text = text.replace(r"\usepackage{minted}", r"\usepackage{vellum}").replace(r"\setminted", r"\vellumset")
    text = re.sub(r"\\inputminted\[([^\]]*)\]\{([^}]*)\}", r"\\vellumfile[\1, language=\2]", text)
    text = text.replace(r"\begin{minted}", r"\begin{vellumcode}")
    return text.replace(r"\end{minted}", r"\end{vellumcode}")


def build_with_vellum(eng, tex, bindir):
    """LaTeX, vellumtex, LaTeX twice; (ok, message, log of the last run)."""
    cwd = os.path.dirname(tex)
    ok, msg, log = texlib.compile_tex(eng, tex)
    if not ok:
        return ok, msg, log
    env = texlib.tex_env()
    env["PATH"] = bindir + os.pathsep + env.get("PATH", "")
    env["VELLUMDEF"] = texlib.example_defs()
    r = subprocess.run([os.path.join(bindir, "vellumtex"), os.path.splitext(os.path.basename(tex))[0]],
                       cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if r.returncode != 0:
        return False, r.stdout.decode("utf-8", "replace"), ""
    return texlib.compile_tex(eng, tex, runs=2)


def key_warnings(log):
    """The warnings about keys in a log: unknown keys and bad values."""
    flat = re.sub(r"\n\(vellum\)\s+", " ", log)
    return [l for l in flat.splitlines() if "Unknown key" in l or "is no value of key" in l
            or "need formatting" in l]


def caption_of(ws):
    """(caption text, above the code?) of a case, or (None, None)."""
    rows = texlib.word_rows(ws)
    for k, r in enumerate(rows):
        if r[0][5] == "Listing":
            return " ".join(w[5] for w in r), k == 0
    return None, None


def case_numbers(ws, side):
    rows = [r for r in code_rows(ws) if not (len(r) == 1 and r[0][5] in ("REF",))]
    return numbers(rows, side)


def hrules(px, ws, want):
    """(rule above, rule below) the code of a case: a row of pixels of the
    kind want (a classify() result) over most of 100pt from the code's left
    edge, within 10pt of the first and last row."""
    rows = code_rows(ws)
    p = rows[0][0][0]
    x0 = codex(rows)
    rows_p = [row for row in rows if row[0][0] == p]
    top = min(w[2] for w in rows_p[0])
    bottom = max(w[4] for w in rows_p[-1])

    def rule(y_from, y_to):
        return any(sum(classify(px.rgb(p, xx, y)) == want for xx in frange(x0, x0 + 100, 2)) > 45
                   for y in frange(y_from, y_to, 0.5))
    return rule(top - 10, top), rule(bottom, bottom + 10)


def behind(px, ws, text):
    """The colour class behind the start of the row that holds text."""
    rows = code_rows(ws)
    row = row_with(rows, text)
    if not row:
        return None
    return classify(px.rgb(row[0][0], codex(rows) - 1.5, (row[0][2] + row[0][4]) / 2))


def oracle_listings(t, work):
    """The listings article built with listings itself: {case: numbers,
    caption}."""
    tex = os.path.join(work, "oracle.tex")
    shutil.copy(os.path.join(work, "article-listings.tex"), tex)
    ok, msg, _ = texlib.compile_tex("pdflatex", tex, runs=2)
    if not t.check("the listings article builds with listings", ok, msg):
        return None
    c = cases(texlib.pdf_words(texlib.pdf_path(tex)))
    return {name: (case_numbers(c[name], "right" if name == "fetch" else "left"), caption_of(c[name]))
            for name in ("head", "helper", "fetch", "build", "main")}


FEATURES = r"""\documentclass{article}
\usepackage{hyperref}
\usepackage{vellum}
\begin{document}
\noindent CASE-escape
\begin{vellumcode}[escapeinside={(*@}{@*)}, numbers=left, stepnumber=1]{c}
int fetch(void)
{
    return read(x);   (*@\label{l:ret}@*)
    x = y;   // (*@\textbf{ESCB}@*) done
}
\end{vellumcode}
\noindent CASE-fileesc
\vellumfile[escapeinside={(*@}{@*)}, autogobble, stepnumber=1, heading=full]{escaped.c}
\noindent CASE-refs RETLINE \ref{l:ret} LABLINE \ref{l:lab} RANGELINE \ref{l:range} FILELINE \ref{l:file}\par
\noindent CASE-labels
\vellumfile[labels={15=l:lab}, lines={14-16}, heading=none]{fetch.c}
\noindent CASE-markers
\vellumfile[linerange={[start-fetch]}{[end-fetch]}, labels={16=l:range}, stepnumber=1, heading=none]{fetch.c}
\noindent CASE-twomarkers
\vellumfile[linerange={{Reads one}{return (int)},{int main}{return argc}}, includemarkers, stepnumber=1, heading=none]{fetch.c}
\noindent CASE-last
\vellumfile[lines={2-3}, firstnumber=last, stepnumber=1, heading=none]{fetch.c}
\noindent CASE-words
\begin{vellumcode}[theme=color, morekeywords={checksum}, emph={total}, emphstyle=\color{red}, deletekeywords={for}]{python}
def checksum(data):
    total = 0
    for b in data:
        return total
\end{vellumcode}
\noindent CASE-gobble
\begin{vellumcode}[autogobble, numbers=none]{python}
		def f():
		    return 1
\end{vellumcode}
\noindent CASE-flush
\begin{vellumcode}[numbers=none]{python}
def f():
    return 1
\end{vellumcode}
\noindent CASE-inlinegobble GA \vellumverb[gobble=2]{c}|abcdef| GB \vellumverb[autogobble]{c}|  xyz|
GC \vellumverb{c}|  xyz| GD\par
\noindent CASE-hfull
\vellumfile[heading=full, lines={2-3}]{fetch.c}
\noindent CASE-hname
\vellumfile[heading=name, lines={2-3}]{fetch.c}
\noindent CASE-hnone
\vellumfile[heading=none, lines={2-3}]{fetch.c}
\noindent CASE-hcaption
\vellumfile[caption={Captioned}, lines={2-3}]{fetch.c}
\noindent CASE-hframe
\vellumfile[frame=lines, lines={2-3}]{fetch.c}
\noindent CASE-xright
\vellumfile[xrightmargin=7cm, lines={18}, heading=none, stepnumber=1]{fetch.c}
\noindent CASE-xplain
\vellumfile[lines={18}, heading=none, stepnumber=1]{fetch.c}
\noindent CASE-darkwrap
\vellumfile[theme=dark, xrightmargin=7cm, lines={16-18}, heading=none]{fetch.c}
\noindent CASE-darkinline On the paper \vellumverb[theme=dark]{c}|int total = "xyz";| ends.
\par\noindent CASE-escutf
\begin{vellumcode}[escapeinside={(*@}{@*)}]{c}
    e = 1;   (*@ESCA@*) // a
    é = 1;   (*@ESCU@*) // u
\end{vellumcode}
\clearpage
THEMES
\end{document}
"""
THEMES = ("classic", "color", "gray", "dark", "sepia", "ocean")

# The copy text of escaped lines: the escaped LaTeX's own letters where
# the escape stood (a \label alone gives none), the rest of the line as
# it was; the third line starts with a tab, copied as blanks to its stop;
# a \par in an escape is no error.
# (The check's documents are built without copy text; this one asks for
# it by name.)
ESCCOPY = r"""\documentclass{article}
\usepackage[actualtext=true]{vellum}
\begin{document}
\begin{vellumcode}[escapeinside={(*@}{@*)}]{c}
int fetch(void)
{
	return read(x);   (*@\label{l:ret}@*)
    x = y;   // (*@\textbf{NOTE}@*) done
    s = "(*@\emph{in}@*)"; (*@$n$@*)(*@see \ref{l:ret}\par@*) // two
    a = "é";   // (*@\textbf{NOTE}@*) done
	b = "€";	(*@\emph{ESC}@*)	c
d = "𝔸"; (*@X@*)	e
}
\end{vellumcode}
\vellumfile[escapeinside={(*@}{@*)}, autogobble, heading=none]{escaped.c}
\end{document}
"""
ESCCOPY_LINES = ["        return read(x);", "    x = y;   // NOTE done", '    s = "in"; nsee 3 // two',
                 # after characters beyond ASCII (one of them beyond 16 bits) too
                 '    a = "é";   // NOTE done', ' ' * 8 + 'b = "€";' + ' ' * 8 + 'ESC' + ' ' * 8 + 'c',
                 'd = "𝔸"; X' + ' ' * 8 + 'e',
                 "{   ESCF"]


def check_esccopy(t, eng, pdf):
    lines = [l.rstrip() for l in texlib.pdftotext(pdf, "-raw").splitlines()]
    missing = [l for l in ESCCOPY_LINES if l not in lines]
    t.check("copy text of escaped lines: the escape's letters, the rest as it was [%s]" % eng,
            not missing and not any("l:" in l or "(*@" in l for l in lines), "%s in %s" % (missing, lines))


def features_doc():
    themes = "".join("\\noindent CASE-theme%s\n\\vellumfile[theme=%s, lines={13-18}, numbers=right, "
                     "stepnumber=1, heading=none]{fetch.c}\n" % (n, n) for n in THEMES)
    return FEATURES.replace("THEMES", themes)


def check_features(t, eng, pdf, log):
    words = texlib.pdf_words(pdf)
    c = cases(words)
    px = Pages(pdf)
    t.check("feature keys: no unknown key, no colour warning [%s]" % eng,
            not key_warnings(log) and "Colours need xcolor" not in log, str(key_warnings(log))[:200])
    refs = [w[5] for w in c["refs"]]
    t.check("\\label in an escape and labels= give the lines' numbers [%s]" % eng,
            refs[:8] == ["RETLINE", "3", "LABLINE", "15", "RANGELINE", "16", "FILELINE", "2"], str(refs))
    rows = code_rows(c["fileesc"])
    texts = [w[5] for w in c["fileesc"]]
    t.check("\\vellumfile with escapes and autogobble: the file's heading, the body at the margin [%s]" % eng,
            "escaped.c" in texts and "bytes" in texts and "ESCF" in texts and "(*@" not in " ".join(texts)
            and rows and abs(codex(rows) - codex(code_rows(c["flush"]))) < 0.5, str(texts[:12]))
    dests = subprocess.run(["pdfinfo", "-dests", pdf], stdout=subprocess.PIPE).stdout.decode("latin-1")
    t.check("line labels are link targets with hyperref [%s]" % eng, "vellumline." in dests, dests[-200:])
    rows = code_rows(c["escape"])
    esc = find(c["escape"], "ESCB")
    slash = find(c["escape"], "//")
    done = find(c["escape"], "done")
    t.check("escaped LaTeX set at its column, the rest keeps its place [%s]" % eng,
            esc and slash and done and slash[0][3] < esc[0][1] < done[0][1]
            and not find(c["escape"], "(*@"), str([w[5] for r in rows for w in r]))
    # the column counts a character beyond ASCII as one, as vellum does
    a, u = find(c["escutf"], "ESCA"), find(c["escutf"], "ESCU")
    t.check("an escape after a character beyond ASCII at its column [%s]" % eng,
            a and u and abs(a[0][1] - u[0][1]) < 0.5, "%s %s" % (a, u))
    got = case_numbers(c["markers"], "left")
    text = " ".join(w[5] for w in c["markers"])
    t.check("linerange by markers: the lines between, the file's numbers [%s]" % eng,
            got == list(range(14, 22)) and "[start-fetch]" not in text and "[end-fetch]" not in text,
            "%s %s" % (got, text[:80]))
    got = case_numbers(c["twomarkers"], "left")
    t.check("two marker ranges, marker lines included [%s]" % eng,
            got == [5, 6, 7, 8, 9, 10, 24, 25, 26], str(got))
    got = case_numbers(c["last"], "left")
    t.check("firstnumber=last goes on after the last line shown [%s]" % eng, got == [27, 28], str(got))
    ink = {w[5]: px.ink(w) for w in c["words"]}
    t.check("morekeywords, emph, deletekeywords [%s]" % eng,
            ink.get("checksum(data):") in ("blue",) and ink.get("total") == "red" and ink.get("for") != "blue",
            str(ink))
    g, f = code_rows(c["gobble"]), code_rows(c["flush"])
    t.check("autogobble: an indented body starts at the margin [%s]" % eng,
            g and f and abs(codex(g) - codex(f)) < 0.5 and [len(r) for r in g] == [len(r) for r in f],
            "%s %s" % (g and codex(g), f and codex(f)))
    # inline code is kept as written: gobble takes no letter, autogobble no blank
    ws = c["inlinegobble"]
    gap = {m: find(ws, "xyz")[k][1] - find(ws, m)[0][3] for k, m in enumerate(("GB", "GC"))
           if len(find(ws, "xyz")) == 2 and find(ws, m)}
    t.check("gobble and autogobble leave inline code as written [%s]" % eng,
            find(ws, "abcdef") and len(gap) == 2 and abs(gap["GB"] - gap["GC"]) < 0.3, str(gap))
    heads = {}
    for name in ("hfull", "hname", "hnone", "hcaption", "hframe"):
        texts = [w[5] for w in c[name]]
        heads[name] = ("fetch.c" in texts, "bytes" in texts)
    t.check("heading=full|name|none, none under a caption [%s]" % eng,
            heads == {"hfull": (True, True), "hname": (True, False), "hnone": (False, False),
                      "hcaption": (False, False), "hframe": (True, True)}, str(heads))
    # one rule between the heading and the code of a framed listing
    rows_f = texlib.word_rows(c["hframe"])
    p = rows_f[0][0][0]
    y0 = max(w[4] for w in rows_f[0])
    y1 = min(w[2] for w in rows_f[1])
    x0 = codex(rows_f[1:])
    dark = [y for y in frange(y0, y1, 0.36)
            if sum(classify(px.rgb(p, xx, y)) == "neutral" for xx in frange(x0, x0 + 100, 2)) > 45]
    runs = sum(1 for a, b in zip([None] + dark, dark) if a is None or b - a > 1)
    t.check("frame=lines under a full heading: one rule [%s]" % eng, runs == 1, str(dark))
    # xrightmargin: the listing ends that much before the right margin
    right = {n: max(w[3] for r in code_rows(c[n]) for w in r) for n in ("xright", "xplain")}
    marks = {n: sum("\u2192" in w[5] or "\u21aa" in w[5] for w in c[n]) for n in right}
    # (article on letter paper: the text block ends at 478.5pt; 7cm is 198.4pt)
    t.check("xrightmargin narrows the listing [%s]" % eng,
            marks["xright"] >= 1 and marks["xplain"] == 0 and right["xright"] < 478.5 - 198.4 + 2,
            "%s %s" % (right, marks))
    # the continuation mark of a wrapped line reads on the dark background
    ws = c["darkwrap"]
    marks = [w for w in ws if "\u2192" in w[5] or "\u21aa" in w[5]]
    rows = code_rows(ws)
    if marks and rows:
        bg = px.rgb(rows[0][0][0], codex(rows) - 1.5, (rows[0][0][2] + rows[0][0][4]) / 2)
        m = marks[0]
        light = max(sum(px.rgb(m[0], x, y)) / 3 for x in frange(m[1], m[3], 0.36)
                    for y in frange(m[2], m[4], 0.36))
        ok = sum(bg) / 3 < 80 and light - sum(bg) / 3 > 60
    else:
        ok, bg, light = False, None, None
    t.check("theme=dark: the wrap mark reads on the background [%s]" % eng, ok,
            "%d marks, background %s, lightest %s" % (len(marks), bg, light))
    # inline code of the dark theme stands on the paper: its words read there
    on = find(c["darkinline"], "On")
    ws = [w for w in c["darkinline"] if on and w[0] == on[0][0] and abs(w[2] - on[0][2]) < 3
          and w[5] not in ("On", "the", "paper", "ends.")]
    inks = [px.darkest(w) for w in ws]
    t.check("theme=dark: inline code reads on the paper [%s]" % eng,
            len(ws) == 4 and max(inks) < 170  # a thin "=" at 100 dpi is never black
            and max(k for w, k in zip(ws, inks) if w[5] != "=") < 100, "%s %s" % ([w[5] for w in ws], inks))
    # the dark theme's comments have their own colour, not the code's
    ws = code_rows(c["themedark"])
    com = [w for r in ws for w in r if w[5] == "[start-fetch]"]
    green = sum(classify(px.rgb(w[0], x, y)) == "green" for w in com
                for x in frange(w[1], w[3], 0.36) for y in frange(w[2], w[4], 0.36))
    t.check("theme=dark: comments in their own colour [%s]" % eng, com and green > 10,
            "%d words, %d green points" % (len(com), green))
    # themes: background behind the code, numbers readable on the paper,
    # code readable on the background
    for n in THEMES:
        ws = c["theme" + n]
        rows = code_rows(ws)
        row = row_with(rows, "fetch(const")
        if not row:
            t.check("theme=%s [%s]" % (n, eng), False, "no code")
            continue
        bg = px.rgb(row[0][0], codex(rows) - 1.5, (row[0][2] + row[0][4]) / 2)
        code = [w for w in row if w[5] == "fetch(const"][0]
        nums = [w for r in rows for w in r if w[5].isdigit()]
        lum = lambda c: sum(c) / 3
        # the code's ink against its background, the numbers' against white
        ink = min((px.rgb(code[0], x, y) for x in frange(code[1], code[3], 0.72)
                   for y in frange(code[2], code[4], 0.72)), key=lambda c: -abs(lum(c) - lum(bg)))
        num_dark = min(px.darkest(w) for w in nums) if nums else 255
        ok = abs(lum(ink) - lum(bg)) > 120 and num_dark < 150
        if n == "dark":
            ok = ok and lum(bg) < 80
        t.check("theme=%s: code and numbers readable [%s]" % (n, eng), ok,
                "background %s ink %s numbers %s" % (bg, ink, num_dark))


# The number of the first line shown with firstline, in listings' spelling
# (built with listings as well, the oracle).  Without firstnumber the two
# packages differ: listings numbers the first line shown 1, minted keeps
# the source's numbers; Vellum numbers as the package whose key switched
# the numbers on (numbers=left or linenos, the one in force).
FIRSTLINE = r"""\documentclass{article}
\usepackage{listings}
\lstset{language=C, numbers=left}
\begin{document}
\noindent CASE-file
\lstinputlisting[firstline=5, lastline=7]{fetch.c}
\noindent CASE-filefirst
\lstinputlisting[firstline=5, lastline=7, firstnumber=20]{fetch.c}
\noindent CASE-env
\begin{lstlisting}[firstline=3, lastline=5]
int one;
int two;
int three;
int four;
int five;
int six;
\end{lstlisting}
\noindent CASE-envfirst
\begin{lstlisting}[firstline=3, lastline=5, firstnumber=20]
int one;
int two;
int three;
int four;
int five;
int six;
\end{lstlisting}
\noindent CASE-last
\lstinputlisting[firstline=8, lastline=9, firstnumber=last]{fetch.c}
\noindent CASE-keyed
\lstinputlisting[firstline=5, lastline=7, numbers=left]{fetch.c}
\noindent END-CASES
\end{document}
"""
# The source's numbers (minted's) where listings' differ; {document:
# (replacements in FIRSTLINE converted to vellum, the cases that want the
# source's numbers)}
FIRSTLINE_SOURCE = {"file": [5, 6, 7], "env": [3, 4, 5], "keyed": [5, 6, 7]}
FIRSTLINE_DOCS = {
    "firstline": ([], {}),
    "firstline-pkg": ([("\\usepackage{vellum}\n\\vellumset{language=C, numbers=left}",
                        "\\usepackage[actualtext=false, language=C, numbers=left]{vellum}")], {}),
    # linenos in force for all but the listing that asks for numbers=left
    "firstline-linenos": ([("numbers=left}", "linenos}")], {"file", "env"}),
    "firstline-keylinenos": ([("numbers=left]", "linenos]")], {"keyed"}),
    # Vellum's own lines= keeps the source's numbers whatever the side
    "firstline-lines": ([("firstline=5, lastline=7, numbers=left]", "lines={5-7}, numbers=left]")],
                        {"keyed"}),
}


def firstline_doc(name):
    text = from_listings(FIRSTLINE)
    for old, new in FIRSTLINE_DOCS[name][0]:
        assert text.count(old) == 1, old
        text = text.replace(old, new)
    return text


def firstline_oracle(t, work):
    """{case: numbers} of FIRSTLINE built with listings, or None."""
    d = os.path.join(work, "firstline-oracle")
    os.makedirs(d)
    shutil.copy(os.path.join(work, "fetch.c"), d)
    tex = os.path.join(d, "firstline.tex")
    with open(tex, "w") as f:
        f.write(FIRSTLINE)
    ok, msg, _ = texlib.compile_tex("pdflatex", tex)
    if not t.check("the firstline document builds with listings", ok, msg):
        return None
    c = cases(texlib.pdf_words(texlib.pdf_path(tex)))
    return {n: numbers(code_rows(ws), "left") for n, ws in c.items()}


def check_firstline(t, doc, eng, pdf, oracle):
    c = cases(texlib.pdf_words(pdf))
    got = {n: case_numbers(ws, "left") for n, ws in c.items()}
    source = FIRSTLINE_DOCS[doc][1]
    want = {n: FIRSTLINE_SOURCE[n] if n in source else v for n, v in oracle.items()}
    t.check("%s: the first line's number as in listings for numbers=left, "
            "as in minted for linenos [%s]" % (doc, eng), got == want, "%s, wanted %s" % (got, want))


def check_familiar(t, bindir, work):
    work = os.path.join(work, "familiar")
    os.makedirs(work)
    for name in FAMILIAR_FILES:
        shutil.copy(os.path.join(texlib.HERE, name), work)
    oracle = oracle_listings(t, work)
    first_oracle = firstline_oracle(t, work)
    if first_oracle:
        t.check("firstline: listings numbers from 1 without firstnumber, as the table says",
                first_oracle["file"] == [1, 2, 3] and first_oracle["env"] == [1, 2, 3]
                and first_oracle["keyed"] == [1, 2, 3]
                and first_oracle["filefirst"] == [20, 21, 22], str(first_oracle))
    src = {"from-listings": from_listings(open(os.path.join(work, "article-listings.tex")).read()),
           "from-minted": from_minted(open(os.path.join(work, "article-minted.tex")).read()),
           "features": features_doc(),
           "esccopy": ESCCOPY,
           "badmarker": "\\documentclass{article}\n\\usepackage{vellum}\n\\begin{document}\n"
                        "\\vellumfile[linerange={[no-such-marker]}{[end-fetch]}]{fetch.c}\n\\end{document}\n"}
    if first_oracle:
        src.update((name, firstline_doc(name)) for name in FIRSTLINE_DOCS)
    # the numbers of all five listings: listings' own, and those minted
    # gives (firstline keeps the file's numbers with linenos)
    want = {"from-listings": {n: v[0] for n, v in oracle.items()} if oracle else None,
            "from-minted": {"head": list(range(5, 12)), "helper": list(range(30, 35)),
                            "fetch": list(range(14, 22)), "build": [], "main": list(range(100, 104))}}
    for eng in texlib.engines():
        for doc, text in src.items():
            d = os.path.join(work, eng, doc)
            os.makedirs(d)
            for name in FAMILIAR_FILES[:1]:
                shutil.copy(os.path.join(work, name), d)
            with open(os.path.join(d, "escaped.c"), "w") as f:
                f.write("    int g(void)\n    {   (*@\\label{l:file}\\textbf{ESCF}@*)\n        return 0;\n    }\n")
            tex = os.path.join(d, doc + ".tex")
            with open(tex, "w") as f:
                # words, not whole lines: no copy text
                f.write(text.replace(r"\usepackage{vellum}", r"\usepackage[actualtext=false]{vellum}"))
            ok, msg, log = build_with_vellum(eng, tex, bindir)
            if doc == "badmarker":
                t.check("a marker that is not found is an error that names it [%s]" % eng,
                        "Marker `[no-such-marker]' of linerange not found" in log, msg)
                continue
            if not t.check("%s builds [%s]" % (doc, eng), ok, msg):
                continue
            pdf = texlib.pdf_path(tex)
            if doc == "features":
                check_features(t, eng, pdf, log)
                continue
            if doc == "esccopy":
                check_esccopy(t, eng, pdf)
                continue
            if doc in FIRSTLINE_DOCS:
                check_firstline(t, doc, eng, pdf, first_oracle)
                continue
            t.check("%s: no unknown key or bad value [%s]" % (doc, eng), not key_warnings(log),
                    "; ".join(key_warnings(log))[:300])
            if doc == "from-listings":
                t.check("%s: columns=fixed says what Vellum does instead [%s]" % (doc, eng),
                        "Key `columns': Vellum sets a proportional font" in re.sub(r"\n\(vellum\)\s+", " ", log))
            c = cases(texlib.pdf_words(pdf))
            px = Pages(pdf)
            if want[doc] is not None:
                got = {n: case_numbers(c[n], "right" if n == "fetch" and doc == "from-listings" else "left")
                       for n in want[doc]}
                t.check("%s: the same numbers [%s]" % (doc, eng), got == want[doc],
                        "%s, wanted %s" % (got, want[doc]))
            caps = {n: caption_of(c[n]) for n in ("head", "helper", "fetch", "build", "main")}
            if doc == "from-listings":
                wanted = {n: oracle[n][1] for n in caps} if oracle else caps
            else:
                wanted = {"head": ("Listing 1: Reading the header", False),
                          "helper": ("Listing 2: A helper in Python", True),
                          "fetch": (None, None), "build": ("Listing 3: Building it", False),
                          "main": (None, None)}
            t.check("%s: the same captions, above and below [%s]" % (doc, eng), caps == wanted,
                    "%s, wanted %s" % (caps, wanted))
            refs = [w[5] for w in c["refs"]]
            t.check("%s: \\ref [%s]" % (doc, eng), refs[:2] == ["REF", "1"], str(refs))
            rule = "red" if doc == "from-listings" else "neutral"
            frames = {n: hrules(px, c[n], rule) for n in ("helper", "fetch", "build", "main")}
            wanted = {"helper": (True, True), "fetch": (True, True),
                      "build": (True, True) if doc == "from-listings" else (False, True),
                      "main": (False, False)}
            t.check("%s: the same frames [%s]" % (doc, eng), frames == wanted,
                    "%s, wanted %s" % (frames, wanted))
            if doc == "from-listings":
                # the document's own \lstlistoflistings, past END-CASES
                after = [w[5] for w in texlib.pdf_words(pdf)]
                after = after[after.index("END-CASES"):]
                t.check("%s: \\lstlistoflistings lists the captions [%s]" % (doc, eng),
                        "Listings" in after and "header" in after and "Undefined control" not in log,
                        " ".join(after)[:200])
                t.check("%s: title and background [%s]" % (doc, eng),
                        "The" in [w[5] for w in c["main"]] and behind(px, c["main"], "main(int") == "yellow")
            else:
                t.check("%s: highlighted line, background [%s]" % (doc, eng),
                        behind(px, c["head"], "static") == "yellow" and behind(px, c["head"], "{") == "white"
                        and behind(px, c["main"], "main(int") == "yellow")
                x = {n: min(w[1] for r in code_rows(c[n]) for w in r if not w[5].isdigit())
                     for n in ("helper", "main")}
                t.check("%s: autogobble takes the body to the margin [%s]" % (doc, eng),
                        abs(x["helper"] - x["main"]) < 0.5, str(x))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin")
    ap.add_argument("--keep", action="store_true", help="keep the work directory")
    args = ap.parse_args()
    bindir = texlib.find_bin(args.bin)
    work = texlib.workdir("vellum-keys-")
    tally = texlib.Tally("tex-keys")
    defs = texlib.example_defs()
    shutil.copy(KEYS_C, work)
    with open(os.path.join(work, "long.c"), "w") as f:
        f.write(long_source())
    for src, frag in (("keys.c", "frag.tex"), ("long.c", "long.tex")):
        rc, err = texlib.vellum(bindir, ["-d", defs, "-i", src], os.path.join(work, frag), work)
        tally.check("%s formatted" % src, rc == 0, err.strip())
    docs = {"report": REPORT, "koma": KOMA, "beamer": BEAMER}
    docs.update((name, numstep_doc(name)) for name in NUMSTEP)
    docs.update((name, names_doc(name)) for name in NAMES)
    with open(os.path.join(work, "minted.sty"), "w") as f:
        f.write(MINTED_STANDIN)
    for name, text in docs.items():
        with open(os.path.join(work, name + ".tex"), "w") as f:
            f.write(text)
    with open(os.path.join(work, "embedded-in.tex"), "w") as f:
        f.write(EMBEDDED)
    rc, err = texlib.vellum(bindir, ["-e", "-d", defs, "embedded-in.tex"],
                            os.path.join(work, "embedded.tex"), work)
    tally.check("embedded document formatted", rc == 0, err.strip())
    for eng in texlib.engines():
        documents = [("report", 2, check_report), ("embedded", 2, None),
                     ("koma", 2, check_koma), ("beamer", 1, check_beamer)]
        documents += [(n, 1, check_numstep(n)) for n in NUMSTEP]
        documents += [(n, 2, check_names(n)) for n in NAMES]
        for name, runs, check in documents:
            tex = os.path.join(work, name + ".tex")
            for ext in (".aux", ".lov", ".out", ".toc", ".nav", ".snm"):
                p = os.path.splitext(tex)[0] + ext
                if os.path.exists(p):
                    os.remove(p)
            ok, msg, log = texlib.compile_tex(eng, tex, runs=runs)
            if not tally.check("%s compiles [%s]" % (name, eng), ok, msg):
                continue
            pdf = texlib.pdf_path(tex)
            if name == "embedded":
                check_embedded(tally, eng, pdf, log)
            else:
                check(tally, eng, pdf)
    check_familiar(tally, bindir, work)
    if args.keep:
        print("work directory:", work)
    else:
        shutil.rmtree(work, ignore_errors=True)
    return tally.finish()


if __name__ == "__main__":
    sys.exit(main())
