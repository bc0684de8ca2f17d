"""Character-by-character comparison of vellum's lexing with Pygments'.

For every non-blank character of a source file, two classes: one read from
vellum's output (inside \\C{}..\\CE{} a comment, inside \\S{}..\\SE{} a
string, inside \\K{..} a keyword, else other code), one from the token that
Pygments' lexer puts the character in (pyglex.py says how tokens map to
classes).  Agreement counts comment, string and code (keyword and other code
together); the keyword agreement is shown beside it.  A few Pygments tokens
have two right answers (a documentation string is a comment or a string, a
regular expression or a symbol is a string or code, a builtin name is a
keyword or other code): either counts as agreement.

Used by run.py; the lexer runs under Debian's python3 (python3-pygments).
"""

import collections
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
BLANKS = " \t\n\r\f\v"
DEBIAN_PYTHON = "/usr/bin/python3"

# vellum's escapes of single characters (\3 is a double quote, ...).
ESCAPES = {"3": '"', "2": "\\", "5": "^", "#": "#", "$": "$", "%": "%", "&": "&",
           "-": "-", "<": "<", ">": ">", "_": "_", "{": "{", "}": "}", "|": "|"}
START = "\\L{\\LB{"


def counted(c):
    """Whether a source character is compared: every printing character
    (vellum writes control characters in caret form, Pygments sees them
    as they are)."""
    return c not in BLANKS and c >= " " and c != "\x7f"


def pygments_python():
    """The python3 whose Pygments is Debian's package, else this one."""
    if os.path.exists(DEBIAN_PYTHON):
        return DEBIAN_PYTHON
    return sys.executable


def pygments_classes(lexer, paths, timeout=600):
    """Class strings of the files (one letter per source character)."""
    r = subprocess.run([pygments_python(), os.path.join(HERE, "pyglex.py"), lexer] + list(paths),
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
    if r.returncode != 0:
        raise RuntimeError("Pygments failed: %s"
                           % (r.stderr.decode("latin-1").strip().splitlines() or ["?"])[-1])
    return json.loads(r.stdout.decode("latin-1"))


class Decoder:
    """Reads vellum's formatted lines back into characters and classes."""

    def __init__(self):
        self.state = "o"  # "c" inside a comment, "s" inside a string

    def line(self, body):
        out = []
        groups = []  # "k" for \K{, "" for other groups
        i, n = 0, len(body)
        while i < n:
            ch = body[i]
            if ch == "\\":
                if body.startswith("\\C{}", i):
                    self.state, i = "c", i + 4
                elif body.startswith("\\CE{}", i) or body.startswith("\\SE{}", i):
                    self.state, i = "o", i + 5
                elif body.startswith("\\S{}", i):
                    self.state, i = "s", i + 4
                elif body.startswith("\\K{", i):
                    groups.append("k")
                    i += 3
                elif body.startswith("\\V{", i) or body.startswith("\\N{", i):
                    groups.append("")
                    i += 3
                elif body.startswith("\\Tab{", i):
                    j = body.find("}{", i)
                    if j < 0:
                        raise ValueError("bad \\Tab at %d" % i)
                    groups.append("")
                    i = j + 2
                elif body.startswith("\\~{}", i):
                    out.append(("~", self._cls(groups)))
                    i += 4
                elif body.startswith("\\^", i):
                    # a control character in caret form: \^A, \^\!, ...
                    i += 4 if body.startswith("\\", i + 2) else 3
                elif i + 1 < n and body[i + 1] in ",!":
                    i += 2
                elif i + 1 < n and body[i + 1] in ESCAPES:
                    out.append((ESCAPES[body[i + 1]], self._cls(groups)))
                    i += 2
                else:
                    raise ValueError("unknown macro at %r" % body[i:i + 12])
            elif ch == "{":
                if body.startswith("{'}", i) or body.startswith("{`}", i):
                    out.append((body[i + 1], self._cls(groups)))
                    i += 3
                else:
                    groups.append("")
                    i += 1
            elif ch == "}":
                if groups:
                    groups.pop()
                i += 1
            elif ch == "$" and body.startswith("$\\ell$", i):
                out.append(("l", self._cls(groups)))
                i += 6
            elif ch == "_":
                i += 1
            else:
                if ch not in BLANKS:
                    out.append((ch, self._cls(groups)))
                i += 1
        return out

    def _cls(self, groups):
        if self.state != "o":
            return self.state
        return "k" if "k" in groups else "o"


def vellum_classes(src_lines, output):
    """Per source line, the list of classes of its non-blank characters as
    vellum's output gives them; None for a line that could not be read back."""
    bodies = []
    for ln in output.split("\n"):
        k = ln.find(START)
        if k >= 0:
            bodies.append(ln[k + len(START):])
    dec = Decoder()
    result = []
    b = 0
    for src in src_lines:
        if src.rstrip("\r") == "\f":
            result.append([])  # a page break, no formatted line
            continue
        if b >= len(bodies):
            result.append(None)
            continue
        want = [c for c in src if counted(c)]
        try:
            got = dec.line(bodies[b])
        except ValueError:
            got = None
        b += 1
        if got is None or [c for c, _ in got] != want:
            result.append(None)
        else:
            result.append([cls for _, cls in got])
    return result


def three(cls):
    return "o" if cls in "kb" else cls


def agrees(v, p):
    """Whether vellum's class v agrees with Pygments' class p (comment,
    string, code)."""
    v3 = three(v)
    if p == "d":
        return v3 in "cs"
    if p in "ri":
        return v3 in "so"
    if p == "p":
        return True
    return v3 == three(p)


def keyword_agrees(v, p):
    if p == "b":
        return v in "ko"
    if p in "drip":
        return agrees(v, p)
    return v == p


NAMES = {"c": "comment", "s": "string", "o": "code", "k": "keyword", "b": "builtin",
         "d": "doc string", "r": "regex/symbol", "i": "interpolation", "p": "preprocessor"}


class Run:
    """A run of consecutive compared characters whose classes disagree: the
    trace of one misread (a quote taken for a string opener, a string end
    that is missed).  Its length is the number of lines it touches, so a
    misread that costs at most the rest of its line makes a run of 1."""

    def __init__(self):
        self.first = self.last = 0
        self.where = ""

    def extend(self, name, lineno, text, v, p):
        if not self.first:
            self.first = lineno
            self.where = "%s:%d (vellum %s, Pygments %s): %s" % (
                name, lineno, NAMES[v], NAMES[p], text.strip()[:80])
        self.last = lineno

    def lines(self):
        return self.last - self.first + 1 if self.first else 0


class Tally:
    """Counts for one language, over all its files."""

    def __init__(self, keep_lines=0):
        self.keep_lines = keep_lines
        self.lines = []        # up to keep_lines disagreeing lines, shown
        self.chars = 0
        self.agree = 0
        self.kw_agree = 0
        self.unread = 0        # lines whose formatted text could not be read back
        self.first_unread = None
        self.pairs = collections.Counter()
        self.example = {}
        self.files = []        # per file: (name, characters, agreeing characters)
        self.run = Run()       # the longest run of wrong class over all files

    def add_file(self, path, src, vel_lines, pyg):
        pos = 0
        name = os.path.basename(path)
        chars0, agree0 = self.chars, self.agree
        run = Run()  # the run of disagreeing characters under way
        for lineno, (ln, vcls) in enumerate(zip(src.split("\n"), vel_lines), 1):
            start = pos
            pos += len(ln) + 1
            if vcls is None:
                self.unread += 1
                self.first_unread = self.first_unread or "%s:%d" % (name, lineno)
                run = self._end_run(run)
                continue
            pcls = [pyg[start + j] for j, c in enumerate(ln) if counted(c) and start + j < len(pyg)]
            if len(pcls) != len(vcls):
                self.unread += 1
                self.first_unread = self.first_unread or "%s:%d" % (name, lineno)
                run = self._end_run(run)
                continue
            if self.keep_lines > len(self.lines) and not all(map(agrees, vcls, pcls)):
                self.lines.append(self._show(path, lineno, ln, vcls, pcls))
            for v, p in zip(vcls, pcls):
                self.chars += 1
                if agrees(v, p):
                    self.agree += 1
                    run = self._end_run(run)
                else:
                    run.extend(name, lineno, ln, three(v), p)
                    key = (three(v), p)
                    self.pairs[key] += 1
                    if key not in self.example:
                        self.example[key] = "%s:%d: %s" % (os.path.basename(path), lineno,
                                                           ln.strip()[:100])
                if keyword_agrees(v, p):
                    self.kw_agree += 1
        self._end_run(run)
        self.files.append((name, self.chars - chars0, self.agree - agree0))

    def _end_run(self, run):
        """Keeps the run if it is the longest so far; returns a new one."""
        if run.lines() > self.run.lines():
            self.run = run
        return Run()

    def worst_file(self):
        """(name, characters, agreement) of the file with the lowest agreement."""
        if not self.files:
            return None
        name, chars, agree = min(self.files, key=lambda f: (f[2] / f[1] if f[1] else 1.0, -f[1]))
        return name, chars, agree / chars if chars else 1.0

    @staticmethod
    def _show(path, lineno, ln, vcls, pcls):
        """The line, and under it the two class strings (v: vellum,
        p: Pygments), blanks kept."""
        vs, ps, k = [], [], 0
        for c in ln:
            if counted(c):
                vs.append(vcls[k])
                ps.append(pcls[k])
                k += 1
            else:
                vs.append(" ")
                ps.append(" ")
        text = ln.replace("\t", " ")
        return "%s:%d\n  | %s\n v| %s\n p| %s" % (os.path.basename(path), lineno, text,
                                                   "".join(vs), "".join(ps))

    def ratio(self):
        return self.agree / self.chars if self.chars else 1.0

    def kw_ratio(self):
        return self.kw_agree / self.chars if self.chars else 1.0

    def worst(self, n=3):
        """The n most common disagreements: (vellum, pygments, count, line)."""
        return [(NAMES[v], NAMES[p], count, self.example[(v, p)])
                for (v, p), count in self.pairs.most_common(n)]

