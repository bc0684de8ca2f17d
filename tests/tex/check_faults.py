#!/usr/bin/env python3
"""Faults of the typeset page, each checked from the PDF under pdfLaTeX,
LuaLaTeX and XeLaTeX:

- long lines: a wrapped line goes on at the column where its text starts
  plus wrapindent, after a continuation mark; a line without blanks breaks
  after punctuation, else anywhere; no word leaves the text area; copying
  gives the source line back without the mark; lines of 3,900 and 9,600
  columns, 500 tabs and a tab to column 208,000 typeset; a run that cannot
  break is reported as an Overfull box (word positions from pdftotext -bbox);
- babel French and German: no language spacing in listings, inline code and
  \\File headings (words of the listing line as the source has them);
- the index: with makeidx and option index, with imakeidx and indexname=,
  with memoir: the entries reach the document's index, printed once;
- page breaks: no page ends with a procedure header or the line after it,
  none starts with a header (its comment block goes with it), no listing
  leaves its first line alone at a page's foot or its last at a head;
- two columns and two sides: procedure names in the outer margin of their
  column or page, over no text;
- inline code in running text stays inside the text area and is not
  hyphenated; a %= line inside a listing leaves the next line on a line of
  its own;
- a complete document of two files from the delivered definitions: each
  file on a new page, the running head names it, a procedure index whose
  page numbers are links when hyperref is loaded.

usage: check_faults.py [--bin DIR] [--engine NAME]
"""

import argparse
import collections
import html
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import texlib  # noqa: E402


def run(cmd, cwd):
    return subprocess.run(cmd, cwd=cwd, env=texlib.tex_env(), stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT)


def compile_doc(engine, tex, tally, label, runs=1, makeindex=()):
    """Compiles; with makeindex names, runs makeindex on them and compiles again."""
    ok, msg, log = texlib.compile_tex(engine, tex, runs=runs)
    if ok and makeindex:
        for idx in makeindex:
            if os.path.exists(os.path.join(os.path.dirname(tex), idx + ".idx")):
                run(["makeindex", "-q", idx], os.path.dirname(tex))
        ok, msg, log = texlib.compile_tex(engine, tex)
    tally.check("%s compiles [%s]" % (label, engine), ok, msg)
    return ok, log


def write(path, text):
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def vellum_doc(bindir, work, name, source, args=(), options="", preamble=""):
    """A complete document of one source file; options go to the style, preamble
    lines before \\begin{document}."""
    src = os.path.join(work, name)
    write(src, source)
    tex = os.path.join(work, os.path.splitext(name)[0] + ".tex")
    texlib.vellum(bindir, ["-d", texlib.TEST_DEFS] + list(args) + [name], tex, work)
    if options:
        texlib.use_options(tex, options)
    if preamble:
        text = open(tex, encoding="utf-8").read()
        text = text.replace("\\begin{document}", preamble + "\n\\begin{document}", 1)
        write(tex, text)
    return tex


def embedded_doc(bindir, work, name, options, body):
    """An article whose body embeds C code, through vellum -e: NAME-in.tex
    as written, NAME.tex as formatted (returned)."""
    write(os.path.join(work, name + "-in.tex"),
          "\\documentclass{article}\n\\usepackage" + ("[%s]" % options if options else "")
          + "{vellum}\n\\begin{document}\n" + body + "\\end{document}\n")
    tex = os.path.join(work, name + ".tex")
    texlib.vellum(bindir, ["-e", "-l", "c", "-d", texlib.TEST_DEFS, name + "-in.tex"], tex, work)
    return tex


# ------------------------------------------------------------- long lines
RESULT = "\t\tresult = compute_something(alpha, beta) + compute_other(gamma, delta) + " \
         "compute_third(epsilon, zeta, eta, theta);"
NOBLANK = "\tx=" + ",".join(c * 30 for c in "abcdefgh") + ";"
# a stretch of short words, and after a tab one with a run wider than the line
MIXED = "\tshort words stay whole\t" + "q" * 200 + " and these words too;"
LONG_SOURCE = "\n".join([
    "int f(void)", "{", RESULT, NOBLANK, MIXED,
    "\t" + "y" * 300,
    "x" * 3900,
    "\t" * 500 + "x",
    "z" * 9600,
    "\t" + "7" * 300,
    "}", ""])


def check_long(bindir, work, engine, tally):
    label = "long lines"
    tex = vellum_doc(bindir, work, "long.c", LONG_SOURCE, options="actualtext=false")
    ok, log = compile_doc(engine, tex, tally, label)
    if not ok:
        return
    tally.check("%s: no dimension overflows [%s]" % (label, engine),
                "Dimension too large" not in log and "Arithmetic overflow" not in log)
    pgs = texlib.pdf_pages(texlib.pdf_path(tex))
    words = [w for pg in pgs for w in pg.words]
    heading = [w for w in words if w.text == "bytes"]
    right = heading[0].x1 if heading else pgs[0].width
    # the run of digits cannot break: it alone may stick out, with a warning
    out = [w.text[:20] for w in words if w.x1 > right + 1 and not w.text.strip("7")]
    tally.check("%s: no text leaves the text area [%s]" % (label, engine), not out,
                "%d words, e.g. %s" % (len(out), out[:3]))
    every = "".join(w.text for w in words)
    for ch, n in (("x", 3900 + 1), ("z", 9600), ("y", 300), ("7", 300)):
        tally.check("%s: all %d of the %s typeset [%s]" % (label, n, ch * 3, engine),
                    every.count(ch) >= n, "%d found" % every.count(ch))
    rows = texlib.word_rows(pgs[0].words)
    # the line two tabs deep: its continuations start right of its text
    start = [r for r in rows if r and r[0].text == "result"]
    if tally.check("%s: wrapped line found [%s]" % (label, engine), bool(start)):
        k = rows.index(start[0])
        x_text = start[0][0].x0
        conts = []
        for r in rows[k + 1:]:
            if r[0].text.startswith("x="):
                break
            conts.append(r)
        firsts = [[w for w in r if w.text not in ("", "\u2192", ",\u2192", "\u21aa")] for r in conts]
        ok = bool(conts) and all(f and x_text + 5 < f[0].x0 < x_text + 60 for f in firsts)
        tally.check("%s: continuations start at the text's column plus wrapindent [%s]"
                    % (label, engine), ok,
                    "text at %.1f, continuations at %s" % (x_text, [round(f[0].x0, 1) for f in firsts if f]))
        marks = [r for r in conts if any("\u2192" in w.text or "\u21aa" in w.text for w in r)]
        tally.check("%s: every continuation has its mark [%s]" % (label, engine),
                    conts and len(marks) == len(conts))
        joined = "".join(w.text for r in [start[0]] + conts for w in r if "\u2192" not in w.text)
        tally.check("%s: the wrapped line keeps all its text [%s]" % (label, engine),
                    joined == RESULT.replace("\t", "").replace(" ", ""), joined[:80])
        # it breaks at blanks and after punctuation, never inside a name
        names = re.findall(r"\w+", RESULT)
        broken = [n for n in names if not any(n in w.text for r in [start[0]] + conts for w in r)]
        tally.check("%s: a line that breaks at blanks keeps its names whole [%s]"
                    % (label, engine), not broken, str(broken))
    # next to a run that only letter breaks can split, words stay whole
    texts = set(w.text for w in words)
    split = [t for t in ("short", "words", "stay", "whole", "and", "these", "too;") if t not in texts]
    tally.check("%s: beside a run too long for the line, words stay whole [%s]" % (label, engine),
                not split and every.count("q") >= 200, "missing %s" % split)
    # no blank: it breaks after its commas, not inside the runs of letters
    xs = [r for r in rows if r and r[0].text.startswith("x=")]
    if tally.check("%s: line without blanks found [%s]" % (label, engine), bool(xs)):
        k = rows.index(xs[0])
        ends = [rows[i][-1].text for i in range(k, k + 3)]
        tally.check("%s: a line without blanks breaks after punctuation [%s]" % (label, engine),
                    all(e.endswith(",") for e in ends), str(ends))

    # a tab column far beyond what TeX can count to in the copy text (8,000
    # tabs of width 26: column 208,000) still typesets, with the text after
    # its blanks, in the page and in the copy
    far_source = "int x;" + "\t" * 8000 + "y;\n"
    far = vellum_doc(bindir, work, "fartab.c", far_source, args=("-t", "26"),
                     options="actualtext=false")
    ok, _ = compile_doc(engine, far, tally, label + " with a far tab column")
    if ok:
        ws = texlib.pdf_words(texlib.pdf_path(far))
        xw = [w for w in ws if w.text == "x;"]
        yw = [w for w in ws if w.text == "y;"]
        tally.check("%s: the text after a far tab column is set after its blanks [%s]"
                    % (label, engine), len(xw) == 1 and len(yw) == 1
                    and (yw[0].y0 > xw[0].y0 + 1 or yw[0].x0 > xw[0].x1 + 1),
                    str([(w.text, round(w.x0), round(w.y0)) for w in xw + yw]))
    far = vellum_doc(bindir, work, "fartabcopy.c", far_source, args=("-t", "26"))
    ok, _ = compile_doc(engine, far, tally, label + " with a far tab column (copy text)")
    if ok:
        raw = texlib.pdftotext(texlib.pdf_path(far), "-raw")
        tally.check("%s: copying a far tab column gives the text after blanks [%s]"
                    % (label, engine), re.search(r"int x; +y;", raw) is not None, raw[-80:])

    # a column too narrow for any continuation: what sticks out is reported
    narrow = embedded_doc(bindir, work, "narrow", "",
                          "\\begin{minipage}{2em}\n%[\nint something_long = 1;\n%]\n\\end{minipage}\n")
    ok, nlog = compile_doc(engine, narrow, tally, label + " in a narrow column")
    tally.check("%s: what still sticks out is an Overfull box [%s]" % (label, engine),
                ok and "Overfull \\hbox" in nlog)

    # wrapmark= turns the mark off
    tex3 = vellum_doc(bindir, work, "nomark.c", "int g(void)\n{\n" + RESULT + "\n}\n",
                      options="actualtext=false,wrapmark=")
    ok, _ = compile_doc(engine, tex3, tally, label + " without a mark")
    if ok:
        rows3 = texlib.word_rows(texlib.pdf_pages(texlib.pdf_path(tex3))[0].words)
        texts3 = [w.text for r in rows3 for w in r]
        tally.check("%s: wrapmark= sets no mark [%s]" % (label, engine),
                    "result" in texts3 and "theta);" in texts3
                    and not any("\u2192" in t or "\u21aa" in t for t in texts3), str(texts3[-12:]))

    # copy text of the wrapped lines: the source, without the mark
    tex2 = vellum_doc(bindir, work, "longcopy.c", LONG_SOURCE.replace("z" * 9600, "z"))
    ok, _ = compile_doc(engine, tex2, tally, label + " (copy text)")
    if ok:
        raw = texlib.pdftotext(texlib.pdf_path(tex2), "-raw").splitlines()
        want = [l.expandtabs(8).rstrip() for l in (RESULT, NOBLANK, "\t" + "y" * 300)]
        missing = [w[:30] for w in want if w not in [r.rstrip() for r in raw]]
        tally.check("%s: copying gives the wrapped lines back [%s]" % (label, engine),
                    not missing, str(missing))
        # a line longer than a page has its text copied line by line
        xs = "".join(r.strip() for r in raw if len(r.strip()) > 1 and not r.strip().strip("x"))
        tally.check("%s: copying a line longer than a page gives its text [%s]" % (label, engine),
                    xs == "x" * 3900, "%d x" % len(xs))
        tally.check("%s: the mark is not copied [%s]" % (label, engine),
                    not any("\u21aa" in r or "\u2192" in r for r in raw))


# ------------------------------------------------------------ babel
BABEL_SOURCE = "int f(int a, int b, int c)\n{\n\tint x = a ? b : c; /* ok! */\n\treturn x;\n}\n"
BABEL_EMBEDDED = r"""\documentclass{article}
\usepackage[T1]{fontenc}
\usepackage[ngerman,french]{babel}
\usepackage[actualtext=false]{vellum}
\begin{document}
Texte : un appel @y = a ? b : c;@ ici !

%[
int g(void) { return a ? b : c; /* ok! */ }
%]
\selectlanguage{ngerman}
Text @s = "a"; t = "o";@ hier.
\end{document}
"""


def check_babel(bindir, work, engine, tally):
    label = "babel"
    tex = vellum_doc(bindir, work, "fr.c", BABEL_SOURCE, options="actualtext=false",
                     preamble="\\usepackage[T1]{fontenc}\\usepackage[french]{babel}")
    ok, _ = compile_doc(engine, tex, tally, label + " french listing")
    if ok:
        rows = [[w.text for w in r] for r in texlib.word_rows(texlib.pdf_words(texlib.pdf_path(tex)))]
        tally.check("%s: listing line as in the source [%s]" % (label, engine),
                    ["int", "x", "=", "a", "?", "b", ":", "c;", "/*", "ok!", "*/"] in rows,
                    str([r for r in rows if "int" in r and "x" in r]))
        heading = [r for r in rows if "bytes" in r]
        tally.check("%s: the time in the \\File heading is one word [%s]" % (label, engine),
                    heading and any(re.fullmatch(r"\d+:\d\d", t) for t in heading[0]),
                    str(heading))
    src = os.path.join(work, "babel-in.tex")
    write(src, BABEL_EMBEDDED)
    tex = os.path.join(work, "babel.tex")
    texlib.vellum(bindir, ["-e", "-l", "c", "-d", texlib.TEST_DEFS, "babel-in.tex"], tex, work)
    ok, _ = compile_doc(engine, tex, tally, label + " inline code")
    if ok:
        rows = [[w.text for w in r] for r in texlib.word_rows(texlib.pdf_words(texlib.pdf_path(tex)))]
        flat = [t for r in rows for t in r]
        seq = lambda s: any(flat[i:i + len(s)] == s for i in range(len(flat)))
        tally.check("%s: French inline code as in the source [%s]" % (label, engine),
                    seq(["y", "=", "a", "?", "b", ":", "c;", "ici"]), " ".join(flat)[:160])
        tally.check("%s: French text keeps its own spacing [%s]" % (label, engine),
                    seq(["Texte", ":"]))
        tally.check("%s: French embedded listing as in the source [%s]" % (label, engine),
                    seq(["c;", "/*", "ok!", "*/", "}"]), " ".join(flat)[:200])
        tally.check("%s: German inline code as in the source [%s]" % (label, engine),
                    seq(["s", "=", '"a";', "t", "=", '"o";', "hier."]), " ".join(flat)[-80:])


# ------------------------------------------------------------- the index
INDEX_SOURCE = "int alpha(void)\n{\n\treturn 1;\n}\nstatic int beta_gamma(int x)\n{\n\treturn x;\n}\n"
INDEX_DOCS = {
    # name: (class, preamble, style options, set after loading, closing, index files, titles)
    "makeidx": ("article", "\\usepackage{makeidx}", "index", "", "\\printindex", ["makeidx"],
                ["Index"]),
    "imakeidx": ("article", "\\usepackage{imakeidx}\\makeindex\\makeindex[name=procs,title=Procedures]",
                 "", "\\vellumset{indexname=procs}", "\\printindex[procs]", ["imakeidx", "procs"],
                 ["Procedures"]),
    "memoir": ("memoir", "\\makeindex", "", "", "\\printindex", ["memoir"], ["Index"]),
    "memoiropt": ("memoir", "\\usepackage{hyperref}", "index", "", "", ["memoiropt"], ["Index"]),
}


def check_index(bindir, work, engine, tally):
    write(os.path.join(work, "procs.c"), INDEX_SOURCE)
    texlib.vellum(bindir, ["-i", "-d", texlib.TEST_DEFS, "procs.c"],
                  os.path.join(work, "procs-frag.tex"), work)
    for name, (cls, pre, opts, after, closing, idx, titles) in INDEX_DOCS.items():
        label = "index with %s" % name
        tex = os.path.join(work, name + ".tex")
        chapter = "\\chapter{Code}" if cls == "memoir" else ""
        write(tex, "\\documentclass{%s}\n%s\n\\usepackage[procnames%s]{vellum}\n%s\n"
                   "\\begin{document}\n%s\\inputvellum{procs-frag}\n%s\n\\end{document}\n"
              % (cls, pre, "," + opts if opts else "", after, chapter, closing))
        ok, _ = compile_doc(engine, tex, tally, label, makeindex=idx)
        if not ok:
            continue
        text = texlib.pdftotext(texlib.pdf_path(tex))
        lines = [l.strip() for l in text.splitlines()]
        for title in titles:
            n = lines.count(title)
            tally.check("%s: one index, titled %s [%s]" % (label, title, engine), n == 1,
                        "%d times" % n)
            if n:
                rest = lines[lines.index(title):]
                tally.check("%s: the procedures are in it [%s]" % (label, engine),
                            any(l.startswith("alpha") for l in rest)
                            and any(l.startswith("beta_gamma") for l in rest), str(rest[:6]))


# ------------------------------------------------------------ page breaks
def many_functions(n):
    out = []
    for i in range(n):
        out += ["/* comment for f%d," % i, " * two lines long */", "int f%d(int x)" % i, "{",
                "\treturn x + %d;" % i, "}", ""]
    return "\n".join(out) + "\n"


def body_lines(text):
    """Lines of a page without its running head and foot and blank lines."""
    lines = [l.strip() for l in text.splitlines() if l.strip()]
    return [l for l in lines if not re.fullmatch(r"(\S+\.c\s+)?\d+", l)]


def check_breaks(bindir, work, engine, tally):
    label = "page breaks"
    tex = vellum_doc(bindir, work, "many.c", many_functions(70), options="actualtext=false")
    ok, _ = compile_doc(engine, tex, tally, label)
    if ok:
        texts = texlib.page_texts(texlib.pdf_path(tex))
        bad = []
        for p, t in enumerate(texts[:-1]):
            body = body_lines(t)
            nxt = body_lines(texts[p + 1])
            if not body or not nxt:
                continue
            if re.match(r"(\d+\s+)?int f\d+", body[-1]) or re.match(r"(\d+\s+)?\{$", body[-1]):
                bad.append("page %d ends with %r" % (p + 1, body[-1]))
            if re.match(r"(\d+\s+)?int f\d+", nxt[0]) or re.match(r"(\d+\s+)?\* two", nxt[0]):
                bad.append("page %d starts with %r" % (p + 2, nxt[0]))
        tally.check("%s: headers stay with their body and their comment [%s]" % (label, engine),
                    not bad and len(texts) > 3, "; ".join(bad[:3]))

    # a listing that fits on a chapter's first page stays whole there (the
    # break before a comment block is preferred only near a page's foot),
    # and the next one does not leave its first line alone at the foot
    write(os.path.join(work, "whole.c"), many_functions(3))
    for frag, src in (("whole", "whole.c"), ("keysfrag", os.path.join(texlib.ROOT, "tests", "tex", "keys.c"))):
        texlib.vellum(bindir, ["-d", texlib.TEST_DEFS, "-i", src],
                      os.path.join(work, frag + ".tex"), work)
    docs = (("chapter", "keysfrag", "int main", "\\usepackage[labelsep=period]{caption}\n",
             "\\usepackage{hyperref}\n", "numbers=2, caption=Alpha, label=a",
             "captionpos=b, caption=Beta, numbers=right, stepnumber=1, firstnumber=10, procnames"),
            ("chapter2", "whole", "int f2", "", "", "caption=Alpha, label=a",
             "captionpos=b, caption=Beta, numbers=right, procnames"))
    for name, frag, last_line, pre, post, keys1, keys2 in docs:
        tex = os.path.join(work, name + ".tex")
        write(tex, "\\documentclass{report}\n" + pre + "\\usepackage[actualtext=false]{vellum}\n" +
              post + "\\begin{document}\n\\chapter{One}\nCASE-refs \\ref{a}%s.\n"
              "\\inputvellum[%s]{%s}\nAFTER-WHOLE\n\\inputvellum[%s]{%s}\n\\end{document}\n"
              % (" and \\autoref{a}.\\par\\noindent CASE-left" if post else "",
                 keys1, frag, keys2, frag))
        ok, _ = compile_doc(engine, tex, tally, "%s, %s" % (label, name), runs=2)
        if not ok:
            continue
        texts = texlib.page_texts(texlib.pdf_path(tex))
        first = [i for i, t in enumerate(texts) if "Chapter 1" in t]
        last = [i for i, t in enumerate(texts) if last_line in t][:1]
        tally.check("%s: a short listing stays whole on a chapter page, %s [%s]" % (label, name, engine),
                    first and first == last, "chapter on page %s, %r on page %s"
                    % ([i + 1 for i in first], last_line, [i + 1 for i in last]))
        lone = [p + 1 for p, t in enumerate(texts[:-1]) if body_lines(t) and
                re.match(r"(\d+\s+)?/\* (comment for f0,|keys\.c --)", body_lines(t)[-1])]
        tally.check("%s: no first line alone at a foot, %s [%s]" % (label, name, engine),
                    not lone, "pages %s" % lone)

    # many short listings between paragraphs of growing length
    parts = ["\\documentclass{article}\n\\usepackage[actualtext=false]{vellum}\n\\begin{document}\n"]
    for i in range(40):
        parts.append("Text %d. " % i + "word " * (7 * (i % 9)) + "\n\n%%[\nint first%d = 1;\n"
                     "int middle%d = 2;\nint last%d = 3;\n%%]\n" % (i, i, i))
    parts.append("\\end{document}\n")
    src = os.path.join(work, "short-in.tex")
    write(src, "".join(parts))
    tex = os.path.join(work, "short.tex")
    texlib.vellum(bindir, ["-e", "-l", "c", "-d", texlib.TEST_DEFS, "short-in.tex"], tex, work)
    ok, _ = compile_doc(engine, tex, tally, label + " of short listings")
    if ok:
        texts = texlib.page_texts(texlib.pdf_path(tex))
        bad = []
        for p, t in enumerate(texts[:-1]):
            body, nxt = body_lines(t), body_lines(texts[p + 1])
            if body and "first" in body[-1]:
                bad.append("page %d ends with %r" % (p + 1, body[-1]))
            if nxt and "last" in nxt[0]:
                bad.append("page %d starts with %r" % (p + 2, nxt[0]))
        tally.check("%s: no listing line alone at a foot or head [%s]" % (label, engine),
                    not bad and len(texts) > 3, "; ".join(bad[:3]))


# ----------------------------------------------------------- margin names
def check_margins(bindir, work, engine, tally):
    src = many_functions(40)
    for name, cls, opts in (("twocolumn", "[twocolumn]{article}", ""),
                            ("twoside", "[twoside]{article}", ""),
                            ("left", "{article}", "procside=left")):
        label = "margin names, %s" % name
        tex = vellum_doc(bindir, work, "m-%s.c" % name, src, options="actualtext=false" +
                         ("," + opts if opts else ""))
        text = open(tex, encoding="utf-8").read()
        text = re.sub(r"\\documentclass\S*", lambda m: "\\documentclass" + cls, text, count=1)
        write(tex, text)
        ok, _ = compile_doc(engine, tex, tally, label, runs=2)
        if not ok:
            continue
        bad = []
        seen = 0
        for p, (width, _, words) in enumerate(texlib.pdf_pages(texlib.pdf_path(tex))):
            for row in texlib.word_rows(words):
                for i, first in enumerate(row[:-1]):
                    m = re.match(r"(f\d+)(\(|$)", row[i + 1].text)
                    if first.text != "int" or not m:
                        continue
                    names = [w for w in row if w.text == m.group(1) and w is not row[i + 1]]
                    if not names:
                        continue
                    seen += 1
                    nm = names[0]
                    left_col = first.x0 < width / 2
                    if name == "twocolumn":
                        want = "left" if left_col else "right"
                    elif name == "twoside":
                        want = "right" if (p + 1) % 2 else "left"
                    else:
                        want = "left"
                    side = "left" if nm.x1 < first.x0 else "right"
                    over = [w.text for w in words if w is not nm and w.x0 < nm.x1 and nm.x0 < w.x1
                            and w.y0 < nm.y1 and nm.y0 < w.y1]
                    if side != want or over or nm.x0 < 0 or nm.x1 > width:
                        bad.append("page %d %s: %s margin%s" % (p + 1, nm.text, side,
                                                               " over " + str(over) if over else ""))
        tally.check("%s: names in the outer margin, over no text [%s]" % (label, engine),
                    seen >= 20 and not bad, "%d names; %s" % (seen, "; ".join(bad[:3])))


# ------------------------------------------------- inline code, %= lines
INLINE_DOC = r"""\documentclass{article}
\usepackage[actualtext=false]{vellum}
\begin{document}
The table is set up by @initialization_of_the_table(first_argument, second_argument)@
before @another_rather_long_function_name(alpha, beta, gamma)@ runs, and then
@yet_another_initialization_function(table, size, flags, more_flags)@ reads
the result of @initialization_of_the_table(first_argument, second_argument)@,
which @compute_everything_twice(alpha, beta, gamma, delta)@ needs as well;
the last one is @initialization_of_everything_else(first, second, third)@.

%[
int f(int x)
{
%= \medskip\noindent\emph{Note} before the next line.
	return x;
}
%]
\end{document}
"""


def check_inline(bindir, work, engine, tally):
    label = "inline code"
    write(os.path.join(work, "inline-in.tex"), INLINE_DOC)
    tex = os.path.join(work, "inline.tex")
    texlib.vellum(bindir, ["-e", "-l", "c", "-d", texlib.TEST_DEFS, "inline-in.tex"], tex, work)
    ok, _ = compile_doc(engine, tex, tally, label)
    if not ok:
        return
    width, _, words = texlib.pdf_pages(texlib.pdf_path(tex))[0]
    rows = texlib.word_rows(words)
    right = max(r[-1].x1 for r in rows[:3])
    out = [w.text for w in words if w.x1 > right + 1]
    tally.check("%s: stays inside the text area [%s]" % (label, engine), not out, str(out[:3]))
    idents = set(re.findall(r"@([^@]*)@", INLINE_DOC.split("%[")[0]))
    idents = {t for phrase in idents for t in re.findall(r"\w+", phrase)}
    # (an identifier may go on in the next line after an underscore, as a
    # last resort, never after a hyphen)
    every = " ".join(" ".join(w.text for w in r) for r in rows).replace("_ ", "_")
    broken = [t for t in idents if not re.search(r"(^|\W)%s(\W|$)" % t, every)]
    tally.check("%s: no identifier hyphenated [%s]" % (label, engine), not broken, str(broken))
    note = [r for r in rows if any(w.text == "Note" for w in r)]
    tally.check("%s: a %%= line leaves the next listing line on its own [%s]" % (label, engine),
                note and not any(w.text == "return" for w in note[0])
                and any(r[0].text == "return" or r[-1].text == "x;" for r in rows),
                str([[w.text for w in r] for r in note]))


# ------------------------------------------------- several files, index
def check_files(bindir, work, engine, tally):
    label = "two files"
    write(os.path.join(work, "a.c"), "int from_a(void)\n{\n\treturn 1;\n}\n")
    write(os.path.join(work, "b.c"), many_functions(12).replace("int f", "int from_b"))
    for variant, pre in (("plain", ""), ("hyperref", "\\usepackage{hyperref}")):
        tex = os.path.join(work, "ab-%s.tex" % variant)
        texlib.vellum(bindir, ["-d", texlib.SHARE_DEFS, "a.c", "b.c"], tex, work)
        if pre:
            text = open(tex, encoding="utf-8").read()
            write(tex, text.replace("\\begin{document}", pre + "\n\\begin{document}", 1))
        ok, _ = compile_doc(engine, tex, tally, "%s (%s)" % (label, variant),
                            makeindex=["ab-%s" % variant])
        if not ok:
            continue
        texts = texlib.page_texts(texlib.pdf_path(tex))
        heads = [t.strip().splitlines()[0].split()[0] if t.strip() else "" for t in texts]
        first_b = [i for i, t in enumerate(texts) if "from_b0" in t and "Index" not in t]
        tally.check("%s: b.c starts on a new page [%s]" % (label, engine),
                    bool(first_b) and "from_a" not in texts[first_b[0]],
                    "b.c on page %s" % first_b)
        tally.check("%s: the running head names the file of the page [%s]" % (label, engine),
                    heads[0] == "a.c" and first_b and all(h == "b.c" for h in heads[1:first_b[-1] + 1]),
                    str(heads))
        lines = [l.strip() for l in texts[-2 if not texts[-1].strip() else -1].splitlines()]
        tally.check("%s: a procedure index at the end [%s]" % (label, engine),
                    "Index" in lines and any(l.startswith("from_a") for l in lines)
                    and any(l.startswith("from_b11") for l in lines), str(lines[:8]))
        if variant == "hyperref":
            idx_path = os.path.join(work, "ab-hyperref.idx")
            idx = open(idx_path, encoding="utf-8").read() if os.path.exists(idx_path) else ""
            # (a definition's page is set apart by \VLdefpage, a link through
            # hyperref's \hyperpage)
            tally.check("%s: index entries are links with hyperref [%s]" % (label, engine),
                        idx.count("|VLdefpage") == 13, idx[:120])
            links = run(["pdftohtml", "-xml", "-i", "-stdout", "-q", texlib.pdf_path(tex)],
                        work).stdout.decode("utf-8", "replace")
            tally.check("%s: the index page has links [%s]" % (label, engine),
                        links.count("<a href=") >= 13)


# ------------------------------------------------------ page faults
# Each of these failed on the style before it was mended.
SIX = ["one", "two", "three", "four", "five", "six"]


def fragment(bindir, work, name, source):
    write(os.path.join(work, name + ".c"), source)
    texlib.vellum(bindir, ["-i", "-d", texlib.TEST_DEFS, name + ".c"],
                  os.path.join(work, name + ".tex"), work)


def all_words(pdf):
    """[(page width, [Word...])], words beyond the paper's edges included."""
    text = subprocess.run(["pdftotext", "-bbox", "-x", "-2000", "-y", "-2000", "-W", "6000",
                           "-H", "6000", pdf, "-"], stdout=subprocess.PIPE).stdout.decode("utf-8", "replace")
    out = []
    parts = texlib.PAGE.split(text)
    for k in range(1, len(parts), 3):
        n = len(out) + 1
        out.append((float(parts[k]), [texlib.Word(n, *(float(m.group(i)) for i in range(1, 5)),
                                                  html.unescape(m.group(5)))
                                      for m in texlib.WORD.finditer(parts[k + 2])]))
    return out


def blue_pixels(pdf):
    """How many clearly blue pixels the first page has (pdftoppm at 100 dpi)."""
    data = subprocess.run(["pdftoppm", "-r", "100", "-f", "1", "-l", "1", pdf],
                          stdout=subprocess.PIPE).stdout
    head = data.split(b"\n", 3)
    px = head[3]
    return sum(1 for k in range(0, len(px) - 2, 3) if px[k + 2] - max(px[k], px[k + 1]) > 60)


# One fragment set in an article: what the case is about (the label of its
# "compiles" line), the fragment's name and source, the style's options,
# lines before \usepackage{vellum}, the document's body, and the check of
# the PDF: check(pdf, log) gives (claim, passed, detail) for each claim.
PageCase = collections.namedtuple("PageCase", "what name source options preamble body check")


def check_page_case(bindir, work, engine, tally, label, case):
    fragment(bindir, work, case.name, case.source)
    tex = os.path.join(work, case.name + "-doc.tex")
    write(tex, "\\documentclass{article}\n" + case.preamble + "\\usepackage[" + case.options
          + "]{vellum}\n\\begin{document}\n" + case.body + "\\end{document}\n")
    ok, log = compile_doc(engine, tex, tally, label + ", " + case.what)
    if ok:
        for claim, passed, detail in case.check(texlib.pdf_path(tex), log):
            tally.check("%s: %s [%s]" % (label, claim, engine), passed, detail)


def margins_on_paper(pdf, log):
    width, words = all_words(pdf)[0]
    out = [w.text for w in words if w.x0 < -0.5 or w.x1 > width + 0.5]
    short = [w for w in words if w.text == "short_one"]
    yield ("margin names stay on the paper, on the left where they fit",
           not out and len(short) == 2 and all(w.x1 < 90 for w in short)
           and "does not fit in the margin" in log, "%s %s" % (out, [w.x0 for w in short]))


def operator_lines():
    lines = ["int f(void)", "{"]
    for k in range(12):
        for op in ("->", "::", "==", "<=", "&&"):
            lines.append("\tx" + "y" * k + "=" + op.join("alpha%d" % i for i in range(14)) + ";")
        lines.append("\tz" + "y" * k + "=1;/*" + "commentword" * 12 + "*/")
        lines.append("\tz" + "y" * k + "=1;//" + "commentword" * 12)
        lines.append("<!--" * 3 + "w" * k + "<!--".join("html%d" % i for i in range(20)))
    # a name that fills the line up to the operator: a break inside the
    # operator is the only one near the line's end
    for k in range(50, 80):
        for op in ("->", "::", "==", "<=", "&&"):
            lines.append("\t" + "a" * k + op + "b;")
    lines.append("}")
    return "\n".join(lines) + "\n"


def no_break_in_operators(pdf, log):
    pairs = ["->", "::", "==", "<=", "&&", "/*", "*/", "//", "<!", "!-", "--"]
    rows = texlib.pdftotext(pdf, "-raw").splitlines()
    inside = []
    for a, b in zip(rows, rows[1:]):
        a, b = a.rstrip(), b.replace("\u21aa", "").replace(",\u2192", "").strip()
        if a and b and a[-1] + b[0] in pairs:
            inside.append(a[-6:] + "|" + b[:6])
    yield ("no break inside an operator or comment opener",
           not inside and len(rows) > 150, "; ".join(inside[:4]))


def sentence_space(pdf, log):
    words = texlib.pdf_pages(pdf)[0].words
    at = {w.text: w for w in words}
    ok = all(t in at for t in ("given.", "It", "the", "its", "aligned", "trailing"))
    gap = at["It"].x0 - at["given."].x1 if ok else None
    yield ("a sentence space after a sentence, columns still aligned",
           ok and 1 < gap < 8 and abs(at["aligned"].x0 - at["trailing"].x0) < 0.3
           and abs([w for w in words if w.text == "the"][-1].x0 - at["its"].x0) < 0.3,
           "gap %s" % gap)


def numbers_and_colours(pdf, log):
    text = texlib.page_texts(pdf)[0].split("SECOND")[1]
    nums = re.findall(r"^\s*(\d+)\s+int", text, re.M)
    yield "firstnumber=last goes on after the last line shown", nums == ["4", "5"], str(nums)
    yield ("a colour key in the document works without xcolor",
           "Colours need xcolor" not in log and blue_pixels(pdf) > 20, "")


PAGE_CASES = [
    # margin names with numbers on the right and a narrow right margin stay
    # on the paper: on the left where they fit there, else moved in
    PageCase("margins", "names",
             "int a_procedure_with_a_rather_long_name(void)\n{\n\treturn 1;\n}\n"
             "int short_one(void)\n{\n\treturn 2;\n}\n",
             "actualtext=false,procnames", "\\usepackage[left=3cm,right=1.5cm]{geometry}\n",
             "\\inputvellum[numbers=right, stepnumber=1]{names}\n"
             "\\inputvellum[numbers=right, stepnumber=1, procside=left]{names}\n",
             margins_on_paper),
    # a wrapped line never breaks inside an operator or a comment's opener
    PageCase("operators", "ops", operator_lines(), "actualtext=false", "",
             "\\inputvellum{ops}\n", no_break_in_operators),
    # two blanks after a sentence in a comment are a sentence space; columns
    # in comments and trailing comments still align
    PageCase("comment prose", "prose",
             "/* The body is read in blocks of the size given.  It stops at the end.\n"
             " * NAME     the name\n * VALUE    its value */\nint x;       /* aligned */\n"
             "int yy;      /* trailing */\n",
             "actualtext=false", "", "\\inputvellum{prose}\n", sentence_space),
    # firstnumber=last after a line range; colour keys of one listing
    # without xcolor in the preamble
    PageCase("numbers and colours", "ten", "".join("int v%d = %d;\n" % (i, i) for i in range(1, 11)),
             "actualtext=false", "",
             "\\noindent FIRST\\par\\inputvellum[lines={2-3}, stepnumber=1]{ten}\n"
             "\\noindent SECOND\\par\\inputvellum[lines={5-6}, firstnumber=last, stepnumber=1, "
             "theme=color]{ten}\n",
             numbers_and_colours),
]


def check_page_faults(bindir, work, engine, tally):
    label = "page faults"
    # the last line of a listing never alone at a page's head: a 6-line
    # listing moved down the page in 6pt steps, plain, with a caption
    # above or below, framed
    for v in range(4):
        fragment(bindir, work, "six%d" % v,
                 "".join("int %s%dx = %d;\n" % (w, v, i) for i, w in enumerate(SIX)))
    variants = ["", "caption={Six}", "frame=single", "caption={Six}, captionpos=b"]
    doc = ["\\documentclass{article}\n\\usepackage[actualtext=false]{vellum}\n\\begin{document}\n"]
    for v, keys in enumerate(variants):
        for k in range(24):
            doc.append("\\clearpage\\noindent MARK\\par\\vspace*{%dpt}\n\\inputvellum[%s]{six%d}\n"
                       % (440 + 6 * k, keys, v))
    doc.append("\\end{document}\n")
    tex = os.path.join(work, "lastline.tex")
    write(tex, "".join(doc))
    ok, _ = compile_doc(engine, tex, tally, label + ", last line")
    if ok:
        lone = []
        for p, t in enumerate(texlib.page_texts(texlib.pdf_path(tex))):
            names = re.findall(r"\b(%s)(\d)x" % "|".join(SIX), t)
            if names and names[0][0] == "six":
                lone.append("page %d (%s)" % (p + 1, variants[int(names[0][1])] or "plain"))
        tally.check("%s: no listing leaves its last line alone at a page's head [%s]" % (label, engine),
                    not lone, "; ".join(lone[:4]))

    for case in PAGE_CASES:
        check_page_case(bindir, work, engine, tally, label, case)

    # inline code with long identifiers stays inside a narrow column
    tex = embedded_doc(bindir, work, "narrow", "actualtext=false",
                       "\\noindent\\begin{minipage}{12em}\n"
                       "Then @compute_the_running_checksum(buffer, length)@ and\n"
                       "@update_the_global_statistics_table_entry@ then\n"
                       "@another_quite_long_identifier_name_here(x)@ done.\n\\end{minipage}\\par\n"
                       "\\noindent\\rule{12em}{1pt}\n")
    ok, log = compile_doc(engine, tex, tally, label + ", narrow inline code")
    if ok:
        words = [w for w in texlib.pdf_pages(texlib.pdf_path(tex))[0].words if w.y0 < 600]
        left = min(w.x0 for w in words)
        out = [w.text for w in words if w.x1 > left + 120.5 + 1]
        hyph = [w.text for w in words if w.text.endswith("-")]
        tally.check("%s: long inline identifiers stay in the column, no hyphens [%s]" % (label, engine),
                    not out and not hyph and "Overfull \\hbox" not in log, "%s %s" % (out, hyph))


CHECKS = [check_long, check_babel, check_index, check_breaks, check_margins, check_inline,
          check_files, check_page_faults]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin")
    ap.add_argument("--engine", action="append")
    ap.add_argument("--only", help="run only the checks whose name holds this word")
    ap.add_argument("--keep", action="store_true", help="keep the work directories")
    args = ap.parse_args()
    bindir = texlib.find_bin(args.bin)
    tally = texlib.Tally("tex-faults")
    for engine in args.engine or texlib.engines():
        for check in CHECKS:
            if args.only and args.only not in check.__name__:
                continue
            work = texlib.workdir("vellum-faults-")
            try:
                check(bindir, work, engine, tally)
            finally:
                if args.keep:
                    print("kept " + work)
                else:
                    shutil.rmtree(work, ignore_errors=True)
    return tally.finish()


if __name__ == "__main__":
    sys.exit(main())
