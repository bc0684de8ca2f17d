#!/usr/bin/env python3
"""Random sources through vellum and the style: every one must typeset.

Generates random sources from a seed (every byte value 1-255, lines of up
to 20,000 columns, tabs, control characters, valid and broken UTF-8, and
the comment, string and code tokens of C, Python, sh and LaTeX), formats
them as complete documents and as -i fragments (read with \\inputvellum),
each with +c and with -c, and compiles every document with pdfLaTeX,
LuaLaTeX and XeLaTeX.  A document fails on a TeX error ("! " in the log),
a runaway argument, a missing PDF, a time-out (one limit for every engine,
60 s a run by default), or vellum ending by a signal
or writing nothing.  Several sources share a LaTeX run; when one fails,
each of its sources is compiled alone, so that every failure names the
source that shows it.  The failing files are kept.

LaTeX text and TeX math that a C comment asks to have copied (@{...}@ and
@$...$@ under +c) are the author's own LaTeX: the generator writes only
well-formed ones, and keeps "@" out of the random text of C sources, so
that no random byte lands in them.

  check_fuzz.py [--bin DIR] [--sources N] [--seed S] [--per-run K]
                [--jobs J] [--keep DIR] [--engine E ...] [--style DIR]
                [--long-rate R] [--max-columns N] [--timeout SECONDS]

The default (--sources 24) is the short pass that tests/tex/run.sh runs;
the longer pass is --sources 500 (docs/robustness.md)."""

import argparse
import concurrent.futures
import os
import random
import re
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import texlib  # noqa: E402

LANGS = ["c", "py", "sh", "tex"]
MODES = [("complete", "+c"), ("complete", "-c"), ("fragment", "+c"), ("fragment", "-c")]

VALID_UTF8 = ["\u00e9", "\u00fc", "\u00df", "\u00c5", "\u03bb", "\u2192", "\u2264",
              "\u4e2d", "\u6587", "\U0001f600", "\ufffd", "\u00a0", "\u2028", "\u0301"]
BROKEN_UTF8 = [b"\xe9", b"\xfc", b"\xc0\x96", b"\xc1\x9c", b"\xe2\x82", b"\xed\xa0\x80",
               b"\xf4\x90\x80\x80", b"\xff", b"\xfe", b"\x80", b"\xbf", b"\xf0\x9f\x98",
               b"\xe0\x80\x80", b"\xf8\x88\x80\x80\x80"]
WORDS = ["int", "char", "return", "if", "else", "while", "for", "def", "class", "import",
         "echo", "then", "fi", "do", "done", "case", "esac", "begin", "end", "x", "y_1",
         "count", "__init__", "self", "NULL", "main", "printf", "0x1F", "42", "3.14e-2",
         "1L", "07", "\\section", "\\begin", "\\end", "\\frac"]
PUNCT = list("{}()[];,.:+-*/%=<>!&|^~?#$\\'\"`_")


class Gen:
    def __init__(self, rng, lang, max_columns, long_rate):
        self.r = rng
        self.lang = lang
        self.max_columns = max_columns
        self.long_rate = long_rate

    def random_bytes(self, n):
        """n random bytes from 1-255 without the line end ("@" kept out of C)."""
        out = bytearray()
        while len(out) < n:
            b = self.r.randint(1, 255)
            if b == 10 or (self.lang == "c" and b == 64):
                continue
            out.append(b)
        return bytes(out)

    def text(self, n):
        """Mixed material: random bytes, words, UTF-8, broken UTF-8, blanks, tabs."""
        out = bytearray()
        while len(out) < n:
            k = self.r.random()
            if k < 0.25:
                out += self.random_bytes(self.r.randint(1, 12))
            elif k < 0.5:
                out += self.r.choice(WORDS).encode()
            elif k < 0.6:
                out += self.r.choice(VALID_UTF8).encode()
            elif k < 0.7:
                out += self.r.choice(BROKEN_UTF8)
            elif k < 0.85:
                out += self.r.choice([b" ", b"  ", b"\t", b" \t ", b"        "])
            else:
                out += self.r.choice(PUNCT).encode()
        return bytes(out)

    def comment(self):
        r, n = self.r, self.r.randint(0, 60)
        if self.lang == "c":
            k = r.random()
            body = self.text(n)
            if k < 0.35:
                return b"/* " + body + b" */"
            if k < 0.6:
                return b"// " + body
            if k < 0.7:
                return b"/* " + body  # runs on to a later line
            return b"/* " + self.special() + b" " + body + b" */"
        if self.lang == "tex":
            return b"% " + self.text(n)
        return b"# " + self.text(n)

    def special(self):
        """The comment specials of C: LaTeX text and TeX math well formed
        (the author's own LaTeX), typewriter and program text random."""
        r = self.r
        k = r.randint(0, 3)
        if k == 0:
            return r.choice([b"@{\\emph{note}}@", b"@{\\textbf{x}~and~y}@", b"@{}@"])
        if k == 1:
            return r.choice([b"@$x_1^2+\\alpha$@", b"@$\\sum_{i=0}^{n} i$@", b"@$a<b$@"])
        if k == 2:
            return b"@|" + self.text(r.randint(0, 20)).replace(b"|", b"") + b"|@"
        return b"@[" + self.text(r.randint(0, 20)).replace(b"]", b"") + b"]@"

    def string(self):
        r = self.r
        body = self.text(r.randint(0, 40))
        q = r.choice([b'"', b"'"])
        if self.lang == "py" and r.random() < 0.2:
            q = b'"""'
        if r.random() < 0.1:
            return q + body  # unterminated
        return q + body + q

    def code(self):
        r = self.r
        k = r.random()
        if self.lang == "c":
            if k < 0.2:
                return b"int f%d(char *s) {" % r.randint(0, 99)
            if k < 0.3:
                return b"#include <stdio.h>"
        if self.lang == "py" and k < 0.2:
            return b"def f%d(self, x):" % r.randint(0, 99)
        if self.lang == "sh" and k < 0.1:
            return b"cat <<EOF"
        if self.lang == "sh" and k < 0.2:
            return b"EOF"
        if self.lang == "tex" and k < 0.2:
            return b"\\begin{itemize} \\item $x^2$ \\end{itemize}"
        return self.text(r.randint(1, 50))

    def line(self):
        r = self.r
        k = r.random()
        if k < 0.02:
            return b""
        if k < 0.03:
            return b"\f"
        parts = []
        for _ in range(r.randint(1, 5)):
            j = r.random()
            parts.append(self.comment() if j < 0.3 else self.string() if j < 0.55
                         else self.code())
        return b" ".join(parts)

    def long_line(self):
        r = self.r
        n = min(r.choice([r.randint(1000, 5000), r.randint(5000, 20000)]), self.max_columns)
        if r.random() < 0.3:
            return b"x" * n
        out = bytearray()
        while len(out) < n:
            out += self.line_piece()
        return bytes(out[:n]).rstrip(b"\r")

    def line_piece(self):
        j = self.r.random()
        return self.comment() if j < 0.2 else self.string() if j < 0.5 else self.code()

    def source(self):
        """Up to 40 lines; a long line (of up to 20,000 columns, or of up to
        600 tabs) in a share of the sources: they are what costs TeX time."""
        r = self.r
        lines = [self.line() for _ in range(r.randint(1, 40))]
        if r.random() < self.long_rate:
            if r.random() < 0.25:
                long = (b"\t" * r.randint(100, 600) + b"x")[-max(self.max_columns // 8, 2):]
            else:
                long = self.long_line()
            lines.insert(r.randint(0, len(lines)), long)
        text = b"\n".join(lines)
        if self.r.random() < 0.9:
            text += b"\n"
        return text


# ---------------------------------------------------------- known bytes
# Bytes outside well-formed UTF-8, each line with what the page shows under
# pdfLaTeX and LuaLaTeX (words of pdftotext, without the copy text) and what
# a copy gives (blanks collapsed; F is U+FFFD).  XeTeX's converter replaces
# the bytes before TeX sees them: every ill-formed byte, or a truncated
# sequence as a whole, is one U+FFFD there, shown as its framed code.
KNOWN = [
    (b"int caf\xe9", "int caf E9", "int cafF", None),
    (b"// caf\xe9", "// caf E9", "// cafF", None),
    (b"x\xe9\ty", "x E9 y", "xF y", None),
    (b"/* caf\xe9 \xfcber */", "/* caf E9 FC ber */", "/* cafF Fber */", None),
    (b"int a\xc0\x96b;", "int a C0 96 b;", "int aFFb;", None),
    (b'char *s = "\xef\xbf\xbd";', 'char *s = " U+FFFD ";', 'char *s = "F";', None),
    (b"x = \xe2\x82;", "x = E2 82 ;", "x = FF;", "x = F;"),
    (b"y = \xed\xa0\x80 + \xf4\x90\x80\x80;", "y = ED A0 80 + F4 90 80 80 ;",
     "y = FFF + FFFF;", None),
    (b"// caf\xc3\xa9 \xe9\xc3\xa9\xff", "// caf\u00e9 E9 \u00e9 FF", "// caf\u00e9 F\u00e9F",
     None),
]


def words(text):
    return " ".join(text.split())


def check_known(bindir, defs, work, engines, tally):
    """The bytes of KNOWN in one listing: no error, and the page and the
    copy as the table says; the blank between two framed codes stays."""
    d = os.path.join(work, "known")
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "bytes.c"), "wb") as f:
        f.write(b"".join(line + b"\n" for line, _, _, _ in KNOWN))
    copy_want = [words(c.replace("F", "\ufffd")) for _, _, c, _ in KNOWN]
    copy_want_xe = [words((x or c).replace("F", "\ufffd")) for _, _, c, x in KNOWN]
    shown_want = [words(s) for _, s, _, _ in KNOWN]
    for engine in engines:
        for shown in (False, True):
            doc = os.path.join(d, "%s-%s.tex" % (engine, "shown" if shown else "copy"))
            run_vellum(bindir, ["-d", defs, "bytes.c"], doc, d)
            if shown:
                text = open(doc, "rb").read().replace(
                    b"\\begin{document}", b"\\begin{document}\\vellumset{actualtext=false}", 1)
                open(doc, "wb").write(text)
            problems = compile_count(engine, doc, 300)
            label = "known bytes, %s [%s]" % ("page" if shown else "copy", engine)
            if not tally.check(label + ": no error", not problems, "; ".join(problems)):
                continue
            pdf = texlib.pdf_path(doc)
            lines = [words(l) for l in texlib.pdftotext(pdf, "-layout").splitlines()]
            lines = [re.sub(r"^5 ", "", l) for l in lines if l]
            if shown and engine == "xelatex":
                continue  # without the copy text XeTeX shows nothing for U+FFFD
            want = shown_want if shown else copy_want_xe if engine == "xelatex" else copy_want
            missing = [w for w in want if w not in lines]
            tally.check(label, not missing, "not on the page: %s" % "; ".join(missing))
            if shown:
                tally.check("known bytes, the blank between E9 and FC [%s]" % engine,
                            blank_between(pdf, "E9", "FC"), "no blank's width between them")


BOOKMARK_DOC = (b"\\documentclass{article}\n\\usepackage{hyperref}\n\\usepackage{vellum}\n"
                b"\\begin{document}\n\\section{On caf\xc3\xa9 \xe2\x86\x92 x}\n"
                b"\\section{Call @printf(\"%s\\n\", caf\xc3\xa9)@ now}\n"
                b"\\section{Bytes @caf\xe9 \xe2\x82 \xc0\x96 \xf0\x9f\x98\x80 z\xe2@}\n"
                b"Text.\n\\end{document}\n")
BOOKMARKS = ["On caf\u00e9 \u2192 x", 'Call printf("%s\\n", caf\u00e9) now',
             "Bytes caf? ?? ?? \U0001f600 z?"]
BOOKMARKS_XE = BOOKMARKS[:2] + ["Bytes caf\ufffd \ufffd \ufffd\ufffd \U0001f600 z\ufffd"]


def outline(out_file):
    """The bookmark texts of hyperref's .out file (UTF-16 in octal escapes)."""
    texts = []
    for line in open(out_file, "rb"):
        m = re.search(rb"\{\\376\\377(.*)\}\{\}", line)
        if not m:
            continue
        raw, data = m.group(1), bytearray()
        i = 0
        while i < len(raw):
            if raw[i:i + 1] == b"\\" and raw[i + 1:i + 4].isdigit():
                data.append(int(raw[i + 1:i + 4], 8))
                i += 4
            elif raw[i:i + 1] == b"\\":
                data.append(raw[i + 1])
                i += 2
            else:
                data.append(raw[i])
                i += 1
        texts.append(data.decode("utf-16-be", "replace"))
    return texts


def check_bookmarks(bindir, defs, work, engines, tally):
    """PDF bookmarks of titles with UTF-8, with an inline phrase, and with
    bytes that are not UTF-8 in one: no error, no endless loop, the text."""
    d = os.path.join(work, "bookmarks")
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "titles.tex"), "wb") as f:
        f.write(BOOKMARK_DOC)
    for engine in engines:
        doc = os.path.join(d, "titles-%s.tex" % engine)
        subprocess.run([os.path.join(bindir, "vellum"), "-d", defs, "-e", "-l", "C",
                        "-o", doc, "titles.tex"], cwd=d, stderr=subprocess.DEVNULL)
        problems = compile_count(engine, doc, 60) or compile_count(engine, doc, 60)
        label = "bookmarks of titles [%s]" % engine
        if tally.check(label + ": no error", not problems, "; ".join(problems)):
            got = outline(os.path.splitext(doc)[0] + ".out")
            want = BOOKMARKS_XE if engine == "xelatex" else BOOKMARKS
            tally.check(label, got == want, "%r, wanted %r" % (got, want))


def blank_between(pdf, left, right):
    """Is there a blank between the framed codes left and right, and none
    between right and the word "ber" after it?"""
    box = re.compile(r'<word xMin="([\d.]+)" yMin="[\d.]+" xMax="([\d.]+)" yMax="[\d.]+">'
                     r"([^<]*)</word>")
    ws = [(float(a), float(b), t) for a, b, t in box.findall(texlib.pdftotext(pdf, "-bbox"))]
    for i in range(len(ws) - 2):
        if ws[i][2] == left and ws[i + 1][2] == right and ws[i + 2][2] == "ber":
            # both gaps have the frames in them; the first has the blank too
            return ws[i + 1][0] - ws[i][1] > ws[i + 2][0] - ws[i + 1][1] + 2.0
    return False


# ------------------------------------------------------------- checking
RUNAWAY = re.compile(rb"^Runaway argument", re.M)
TEX_ERROR = re.compile(rb"^! ", re.M)


def run_vellum(bindir, args, out, cwd):
    with open(out, "wb") as f:
        r = subprocess.run([os.path.join(bindir, "vellum")] + args, cwd=cwd, stdout=f,
                           stderr=subprocess.PIPE, timeout=120)
    return r.returncode


def make_document(bindir, defs, batch_dir, names, mode, copt, tag):
    """Writes the document of one batch in one mode; returns its path or an error text."""
    doc = os.path.join(batch_dir, "%s.tex" % tag)
    if mode == "complete":
        rc = run_vellum(bindir, ["-d", defs, copt] + names, doc, batch_dir)
        if rc < 0 or os.path.getsize(doc) == 0:
            return None, "vellum %s %s ended with status %d" % (copt, " ".join(names), rc)
        return doc, ""
    body = []
    for n in names:
        frag = "%s-%s.tex" % (tag, os.path.splitext(n)[0])
        rc = run_vellum(bindir, ["-d", defs, copt, "-i", "-h", n, n],
                        os.path.join(batch_dir, frag), batch_dir)
        if rc < 0 or os.path.getsize(os.path.join(batch_dir, frag)) == 0:
            return None, "vellum -i %s %s ended with status %d" % (copt, n, rc)
        body.append("\\inputvellum{%s}\n" % frag[:-4])
    with open(doc, "w") as f:
        f.write("\\documentclass{article}\n\\usepackage[procnames]{vellum}\n"
                "\\begin{document}\n" + "".join(body) + "\\end{document}\n")
    return doc, ""


STYLE_DIR = None  # --style: the style to test in place of the tree's tex/


def fuzz_env():
    env = texlib.tex_env()
    if STYLE_DIR:
        env["TEXINPUTS"] = STYLE_DIR + "//:" + env["TEXINPUTS"]
    return env


def compile_count(engine, doc, timeout):
    """Compiles doc; returns a list of problems (empty when it typeset cleanly)."""
    cwd, name = os.path.dirname(doc), os.path.basename(doc)
    base = os.path.splitext(doc)[0]
    for ext in (".pdf", ".log", ".aux"):
        if os.path.exists(base + ext):
            os.remove(base + ext)
    try:
        subprocess.run([engine, "-interaction=nonstopmode", name], cwd=cwd,
                       env=fuzz_env(), stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=timeout)
    except subprocess.TimeoutExpired:
        return ["timed out after %d s" % timeout]
    log = open(base + ".log", "rb").read() if os.path.exists(base + ".log") else b""
    problems = []
    errors = TEX_ERROR.findall(log)
    if errors:
        first = [l for l in log.splitlines() if l.startswith(b"! ")][:3]
        problems.append("%d TeX errors (%s)" % (len(errors), "; ".join(
            l.decode("utf-8", "replace") for l in first)))
    runaways = RUNAWAY.findall(log)
    if runaways:
        problems.append("%d runaway arguments" % len(runaways))
    if not os.path.exists(base + ".pdf"):
        problems.append("no PDF")
    return problems


def check_batch(job):
    """One batch in one mode with one engine: the document, and on failure
    each of its sources alone."""
    bindir, defs, batch_dir, names, mode, copt, engine, timeout = job
    tag = "%s%s-%s" % (mode, "plus" if copt == "+c" else "minus", engine)
    doc, err = make_document(bindir, defs, batch_dir, names, mode, copt, tag)
    if doc is None:
        return [(os.path.join(batch_dir, names[0]), mode, copt, engine, err, "")]
    problems = compile_count(engine, doc, timeout)
    if not problems:
        return []
    found = []
    for n in names:
        one = "%s-only-%s" % (tag, os.path.splitext(n)[0])
        d1, err = make_document(bindir, defs, batch_dir, [n], mode, copt, one)
        p1 = [err] if d1 is None else compile_count(engine, d1, timeout)
        if p1:
            found.append((os.path.join(batch_dir, n), mode, copt, engine, "; ".join(p1),
                          d1 or ""))
    if not found:
        found.append((batch_dir, mode, copt, engine,
                      "; ".join(problems) + " (only with the sources together)", doc))
    return found


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--bin")
    ap.add_argument("--sources", type=int, default=24)
    ap.add_argument("--seed", type=int, default=14)
    ap.add_argument("--per-run", type=int, default=12, help="sources per LaTeX run")
    ap.add_argument("--jobs", type=int, default=min(4, os.cpu_count() or 1))
    ap.add_argument("--keep", help="directory for the sources and documents (kept)")
    ap.add_argument("--engine", action="append", help="only these engines")
    ap.add_argument("--timeout", type=int, default=60,
                    help="seconds per LaTeX run, the same for every engine")
    ap.add_argument("--long-rate", type=float, default=0.1,
                    help="share of the sources that have a long line")
    ap.add_argument("--max-columns", type=int, default=20000,
                    help="longest generated line (the tabs of a line count 8 each)")
    ap.add_argument("--style", help="directory of the style to test (default: tex/)")
    args = ap.parse_args()
    global STYLE_DIR
    STYLE_DIR = os.path.abspath(args.style) if args.style else None

    bindir = texlib.find_bin(args.bin)
    defs = texlib.example_defs()
    engines = args.engine or texlib.engines()
    work = os.path.abspath(args.keep) if args.keep else texlib.workdir("vellum-fuzz-")
    os.makedirs(work, exist_ok=True)

    rng = random.Random(args.seed)
    batches = []
    for i in range(args.sources):
        b = i // args.per_run
        if b == len(batches):
            d = os.path.join(work, "batch%03d" % b)
            os.makedirs(d, exist_ok=True)
            batches.append((d, []))
        lang = LANGS[i % len(LANGS)]
        name = "s%04d.%s" % (i, lang)
        with open(os.path.join(batches[b][0], name), "wb") as f:
            f.write(Gen(rng, lang, args.max_columns, args.long_rate).source())
        batches[b][1].append(name)

    jobs = [(bindir, defs, d, names, mode, copt, e, args.timeout)
            for d, names in batches for mode, copt in MODES for e in engines]
    tally = texlib.Tally("check_fuzz known bytes", verbose=False)
    check_known(bindir, defs, work, engines, tally)
    check_bookmarks(bindir, defs, work, engines, tally)
    print("known bytes: %d passed, %d failed" % (tally.passed, tally.failed))

    start = time.time()
    failures = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        for result in pool.map(check_batch, jobs):
            failures.extend(result)
    print("%d sources (seed %d), %d documents in %d LaTeX runs, engines %s, %.0f s"
          % (args.sources, args.seed, len(batches) * len(MODES), len(jobs),
             " ".join(engines), time.time() - start))
    for src, mode, copt, engine, what, doc in sorted(failures):
        print("FAILED %s: %s %s with %s: %s%s" % (src, mode, copt, engine, what,
                                                   " [%s]" % doc if doc else ""))
    bad_sources = sorted({f[0] for f in failures})
    print("check_fuzz: %d of %d sources failed, %d failures" % (
        len(bad_sources), args.sources, len(failures)))
    if failures or tally.failed:
        print("files kept in %s" % work)
        return 1
    if not args.keep:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
