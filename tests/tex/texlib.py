"""Shared helpers of the typesetting checks: finding vellum and the
definitions files, running vellum, compiling a document with a TeX engine
against the repository's style, and reading the log and the PDF.

Every check runs in a fresh temporary directory; TEXINPUTS puts tex/ of
this repository first, so the style under test is the one in the tree and
not one installed on the machine."""

import collections
import html
import os
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
HERE = os.path.join(ROOT, "tests", "tex")
TEST_DEFS = os.path.join(HERE, "testdefs")
SHARE_DEFS = os.path.join(ROOT, "share", "vellumdef")
EXAMPLE = os.path.join(ROOT, "examples", "hello.c")


def find_bin(given):
    """The directory holding vellum: as given, else build/bin, else any build-*/bin."""
    candidates = [given] if given else []
    candidates.append(os.path.join(ROOT, "build", "bin"))
    if os.path.isdir(ROOT):
        for name in sorted(os.listdir(ROOT)):
            if name.startswith("build-"):
                candidates.append(os.path.join(ROOT, name, "bin"))
    for c in candidates:
        if c and os.access(os.path.join(c, "vellum"), os.X_OK):
            return os.path.abspath(c)
    sys.exit("no vellum binary found (give --bin DIR)")


def example_defs():
    """The delivered definitions file when it exists, else the checks' own."""
    return SHARE_DEFS if os.path.isfile(SHARE_DEFS) else TEST_DEFS


def engines():
    """pdflatex and lualatex always; xelatex where installed."""
    found = ["pdflatex", "lualatex"]
    if shutil.which("xelatex"):
        found.append("xelatex")
    return found


def vellum(bindir, args, out_path, cwd, stdin=None):
    """Runs vellum with the arguments and writes its standard output to out_path."""
    with open(out_path, "wb") as out:
        r = subprocess.run([os.path.join(bindir, "vellum")] + args, cwd=cwd, stdout=out,
                           stderr=subprocess.PIPE, stdin=stdin)
    return r.returncode, r.stderr.decode("utf-8", "replace")


def use_options(tex_path, options):
    """Adds options to the \\usepackage line of vellum in a generated document."""
    with open(tex_path, "rb") as f:
        text = f.read()
    text = re.sub(rb"\\usepackage\[([^]]*)\]\{vellum\}",
                  lambda m: b"\\usepackage[" + m.group(1) + b"," + options.encode() + b"]{vellum}",
                  text, count=1)
    with open(tex_path, "wb") as f:
        f.write(text)


def line_ranges(keys):
    """The ranges of a lines={...} key in a key list, as (first, last)
    pairs; None when there is none (every line is shown)."""
    m = re.search(r"(?:^|,)\s*lines\s*=\s*\{([^}]*)\}", keys or "")
    if not m:
        return None
    out = []
    for part in m.group(1).split(","):
        a, dash, b = part.strip().partition("-")
        first = int(a) if a.strip() else 1
        last = (int(b) if b.strip() else 1 << 31) if dash else first
        out.append((first, last))
    return out


def shown(number, ranges):
    """Is source line number (from 1) set, with these line ranges?"""
    return ranges is None or any(a <= number <= b for a, b in ranges)


def tex_env():
    env = dict(os.environ)
    env["TEXINPUTS"] = os.path.join(ROOT, "tex") + "//:" + env.get("TEXINPUTS", "")
    env.setdefault("max_print_line", "1000")
    return env


ERROR_LINE = re.compile(rb"^! |^.*:\d+: |Undefined control sequence|Emergency stop|"
                        rb"TeX capacity exceeded")


def compile_tex(engine, tex_path, runs=1, timeout=600):
    """Compiles tex_path in its own directory; returns (ok, message, log text)."""
    cwd = os.path.dirname(tex_path)
    name = os.path.basename(tex_path)
    for _ in range(runs):
        try:
            r = subprocess.run([engine, "-interaction=nonstopmode", "-halt-on-error", name],
                               cwd=cwd, env=tex_env(), stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, timeout=timeout)
        except subprocess.TimeoutExpired:
            return False, "timed out", ""
        log_path = os.path.join(cwd, os.path.splitext(name)[0] + ".log")
        log = open(log_path, "rb").read() if os.path.exists(log_path) else b""
        bad = [l for l in log.splitlines() if ERROR_LINE.search(l)]
        if r.returncode != 0 or bad:
            first = bad[0].decode("utf-8", "replace") if bad else "exit status %d" % r.returncode
            return False, first, log.decode("utf-8", "replace")
    return True, "", log.decode("utf-8", "replace")


def pdf_path(tex_path):
    return os.path.splitext(tex_path)[0] + ".pdf"


def bitmap_fonts(pdf):
    """Names of Type 3 (bitmap) fonts in the PDF."""
    out = subprocess.run(["pdffonts", pdf], stdout=subprocess.PIPE, check=True).stdout
    bad = []
    for line in out.decode("utf-8", "replace").splitlines()[2:]:
        if " Type 3 " in line:
            bad.append(line.split()[0])
    return bad


def bold_words(pdf):
    """The words that the PDF sets in a bold font (pdftohtml's XML marks
    them <b>): a formatted listing's keywords, which no stand-in has."""
    out = subprocess.run(["pdftohtml", "-xml", "-i", "-stdout", "-q", pdf],
                         stdout=subprocess.PIPE).stdout.decode("utf-8", "replace")
    words = set()
    for m in re.finditer(r"<b>(.*?)</b>", out):
        words.update(html.unescape(re.sub(r"<[^>]+>", "", m.group(1))).split())
    return words


def pdftotext(pdf, *args):
    out = subprocess.run(["pdftotext"] + list(args) + [pdf, "-"], stdout=subprocess.PIPE,
                         check=True).stdout
    return out.decode("utf-8", "replace")


# ---- words on the page ----

WORD = re.compile(r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">(.*?)</word>')
PAGE = re.compile(r'<page width="([\d.]+)" height="([\d.]+)">')

# A word of the PDF: its page (from 1), its box in points from the page's
# top left corner, its text.
Word = collections.namedtuple("Word", "page x0 y0 x1 y1 text")
Page = collections.namedtuple("Page", "width height words")


def pdf_pages(pdf):
    """The pages of the PDF, each with its size and its words in the order
    that pdftotext -bbox gives them."""
    parts = PAGE.split(pdftotext(pdf, "-bbox"))
    out = []
    for k in range(1, len(parts), 3):
        n = len(out) + 1
        words = [Word(n, *(float(m.group(i)) for i in range(1, 5)), html.unescape(m.group(5)))
                 for m in WORD.finditer(parts[k + 2])]
        out.append(Page(float(parts[k]), float(parts[k + 1]), words))
    return out


def pdf_words(pdf):
    """Every word of the PDF, page by page."""
    return [w for page in pdf_pages(pdf) for w in page.words]


def word_rows(words):
    """The words grouped into rows: on one page, with boxes that overlap
    vertically by more than half the smaller height (so that words of
    other sizes, line numbers or typewriter text, share the row of the code
    beside them).  Rows in reading order, each left to right."""
    rows = []
    for w in sorted(words, key=lambda w: (w.page, w.y0, w.x0)):
        for row in rows:
            r = row[0]
            if r.page == w.page and \
                    min(r.y1, w.y1) - max(r.y0, w.y0) > 0.5 * min(r.y1 - r.y0, w.y1 - w.y0):
                row.append(w)
                break
        else:
            rows.append([w])
    rows.sort(key=lambda r: (r[0].page, r[0].y0))
    return [sorted(r, key=lambda w: w.x0) for r in rows]


def page_texts(pdf):
    """Text of every page, as pdftotext -layout gives it."""
    return pdftotext(pdf, "-layout").split("\f")


def workdir(prefix):
    return tempfile.mkdtemp(prefix=prefix)


class Tally:
    """Counts passed and failed cases and prints the closing summary line."""

    def __init__(self, name, verbose=True):
        self.name = name
        self.passed = 0
        self.failed = 0
        self.verbose = verbose

    def check(self, label, ok, detail=""):
        if ok:
            self.passed += 1
            if self.verbose:
                print("ok     %s" % label)
        else:
            self.failed += 1
            print("FAILED %s%s" % (label, ": " + detail if detail else ""))
        return ok

    def finish(self):
        print("%s: %d passed, %d failed" % (self.name, self.passed, self.failed))
        return 1 if self.failed else 0
