#!/usr/bin/env python3
"""Typesetting check: vellum's outputs compile with the style in tex/.

Cases (each compiled with pdflatex and lualatex, and xelatex where it is
installed): the complete, inclusion and embedded outputs of the example;
a listing with every byte from 1 to 255 in code, comments, strings and
typewriter text, with Latin-1 input; a UTF-8 listing (characters without a
glyph must give placeholders and warnings, not errors); embedded listings
in a footnote, a section title with its table-of-contents entry and
bookmarks, and a beamer frame without [fragile]; index entries with
makeindex's special characters; real source files found on this machine;
and, with pdflatex only, a 40,000-line listing in one run.  Every PDF must
use scalable fonts only.

usage: check_typeset.py [--bin DIR] [--quick] [--langcheck [CACHE]]
                        [--extra FILE.tex ...]
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import texlib  # noqa: E402

SCALE_LINES = 40000
SCALE_SECONDS = 600
LANG_LINES = 300


def all_bytes_source():
    """Every byte 1..255 but the line end, 16 to a line, in four settings."""
    allb = [b for b in range(1, 256) if b != 10]

    def chunks(seq):
        return [bytes(seq[i:i + 16]) for i in range(0, len(seq), 16)]

    out = bytearray()
    # in code the quotes would open literals: they have lines of their own
    for c in chunks([b for b in allb if b not in b"\"'"]):
        out += b"x = " + c + b";\n"
    out += b"q = '\"'; r = '\\'';\n"
    for c in chunks(allb):
        out += b"/* " + c.replace(b"*/", b"* /") + b" */\n"
    for c in chunks(allb):
        out += b's = "' + c.replace(b"\\", b"\\\\").replace(b'"', b'\\"') + b'";\n'
    for c in chunks(allb):
        out += b"/* @<" + c.replace(b">@", b"> @").replace(b"*/", b"* /") + b">@ */\n"
    return bytes(out)


# C with typewriter text in comments only: the bytes would otherwise open
# TeX math or LaTeX text.
BYTES_DEFS = r"""c:\
	:kw=int char if return:\
	:cb=/*:ce=*/:ab=//:ae=$:\
	:sb=":se=\e":lb=':le=\e':\
	:bb={:be=}:cf:vb=@<:ve=>@:\
	:pb=\p\d?\(:np=(;|=):
"""


def find_real_sources():
    """A few real files in different languages installed on this machine."""
    found = []
    wanted = [("c", ".c", ["/usr/share/doc", "/usr/include", "/usr/share"], 300, 3000),
              ("sh", ".sh", ["/usr/share", "/usr/lib", "/etc"], 100, 2000)]
    for lang, ext, roots, lo, hi in wanted:
        best = None
        for root in roots:
            for dirpath, dirnames, filenames in os.walk(root):
                dirnames.sort()
                for name in sorted(filenames):
                    if not name.endswith(ext):
                        continue
                    path = os.path.join(dirpath, name)
                    try:
                        with open(path, "rb") as f:
                            n = f.read().count(b"\n")
                    except OSError:
                        continue
                    if lo <= n <= hi and (best is None or n > best[0]):
                        best = (n, path)
            if best:
                break
        if best:
            found.append((lang, best[1]))
    return found


class Case:
    def __init__(self, name, tex, runs=1, engines=None, expect=None):
        self.name = name
        self.tex = tex
        self.runs = runs
        self.engines = engines
        self.expect = expect  # function(engine, tex path, log) -> error text or None


def langcheck_files(cache):
    """One real file per language of the language check, from its cache or
    from installed packages (see tests/langcheck)."""
    sys.path.insert(0, os.path.join(texlib.ROOT, "tests", "langcheck"))
    import run as langcheck  # noqa: E402
    fetch = langcheck.Fetcher(cache)
    chosen = []
    for lang in langcheck.LANGUAGES:
        for source in lang["files"]:
            try:
                paths, _ = fetch.files(source)
            except (RuntimeError, OSError):
                continue
            if paths:
                chosen.append((lang["lang"], paths[0]))
                break
    return chosen


def make_cases(bindir, work, quick, tally, langcheck=None):
    """The cases to typeset.  A case that cannot be made (a file of the
    tree missing, vellum failing on a real file) counts as failed in tally."""
    cases = []
    defs = texlib.example_defs()

    def gen(name, args, src_files=(), options=None, defs_path=None, cwd=None):
        d = os.path.join(work, name)
        os.makedirs(d, exist_ok=True)
        for src in src_files:
            shutil.copy(src, d)
        tex = os.path.join(d, name + "-out.tex")
        rc, err = texlib.vellum(bindir, ["-d", defs_path or defs] + args, tex, cwd or d)
        if rc != 0:
            raise RuntimeError("vellum %s failed: %s" % (" ".join(args), err.strip()))
        if options:
            texlib.use_options(tex, options)
        return tex

    # the example in the three modes
    cases.append(Case("complete", gen("complete", ["hello.c"], [texlib.EXAMPLE])))
    frag_dir = os.path.join(work, "inclusion")
    frag = gen("inclusion", ["-i", "-h", "An inclusion fragment", "hello.c"], [texlib.EXAMPLE])
    os.rename(frag, os.path.join(frag_dir, "hello-fragment.tex"))
    with open(frag, "w") as f:
        f.write("\\documentclass{article}\n\\usepackage{vellum}\n\\begin{document}\n"
                "A fragment of \\texttt{vellum -i}:\n\\inputvellum{hello-fragment}\n"
                "\\end{document}\n")
    cases.append(Case("inclusion", frag))
    gallery = os.path.join(texlib.ROOT, "docs", "gallery", "embedded.tex")
    if tally.check("embedded: %s is there" % os.path.relpath(gallery, texlib.ROOT),
                   os.path.exists(gallery), "missing"):
        cases.append(Case("embedded", gen("embedded", ["-e", "embedded.tex"],
                                          [gallery, texlib.EXAMPLE]), runs=2))

    # options: line numbers as asked (read without the copy text, which
    # leaves them out), other fonts and sizes
    example_lines = open(texlib.EXAMPLE, "rb").read().count(b"\n")

    def numbered(every):
        def check(engine, tex, log):
            text = texlib.pdftotext(texlib.pdf_path(tex), "-raw").splitlines()
            shown = [int(m.group(1)) for m in (re.match(r"^(\d+)(?: |$)", l) for l in text) if m]
            want = list(range(every, example_lines + 1, every)) if every else []
            return None if shown == want else "line numbers %s, wanted %s" % (shown, want)
        return check

    for label, options, every in [
            ("numbers=1", "numbers=1,actualtext=false", 1),
            ("default numbers", "actualtext=false", 5),
            ("nonumbers", "nonumbers,actualtext=false", 0),
            ("typewriter", "font=typewriter,numbers=2,size=footnotesize,actualtext=false", 2),
            ("sans, colwidth", "font=sans,colwidth=0.6em,indent=1em,numbers=off,"
                               "actualtext=false", 0)]:
        name = "options-" + re.sub(r"[^a-z0-9]+", "-", label)
        cases.append(Case("options: " + label,
                          gen(name, ["hello.c"], [texlib.EXAMPLE], options=options),
                          engines=["pdflatex"], expect=numbered(every)))

    # every byte, Latin-1
    d = os.path.join(work, "bytes")
    os.makedirs(d)
    with open(os.path.join(d, "bytes.c"), "wb") as f:
        f.write(all_bytes_source())
    with open(os.path.join(d, "bytes.defs"), "w") as f:
        f.write(BYTES_DEFS)
    def bytes_placeholders(engine, tex, log):
        if "Missing character" in log:
            return "a character was dropped without a placeholder"
        if "No glyph for 9F" not in log and "No glyph for U+009F" not in log:
            return "no placeholder for byte 0x9F"
        return None

    cases.append(Case("all-bytes-latin1",
                      gen("bytes", ["-l", "c", "bytes.c"], options="latin1",
                          defs_path=os.path.join(d, "bytes.defs")),
                      expect=bytes_placeholders))

    # UTF-8: placeholders and warnings for what no font has
    def placeholders_warned(engine, tex, log):
        if "Missing character" in log:
            return "a character was dropped without a placeholder"
        if "No glyph for U+4E2D" not in log:
            return "no placeholder warning for U+4E2D"
        for greek in ("U+03B1", "U+2192", "U+2264"):
            if "No glyph for " + greek in log:
                return "%s should have a glyph" % greek
        return None

    cases.append(Case("utf8", gen("utf8", ["-l", "c", "utf8.c"],
                                  [os.path.join(texlib.HERE, "utf8.c")],
                                  defs_path=texlib.TEST_DEFS), expect=placeholders_warned))

    # fragile places: titles, table of contents, footnotes, running heads, beamer
    def toc_has_code(engine, tex, log):
        toc = open(os.path.splitext(tex)[0] + ".toc", encoding="utf-8", errors="replace").read()
        if "\\vellume" not in toc:
            return "the table of contents lost the inline code"
        text = texlib.pdftotext(texlib.pdf_path(tex))
        if "count_vowels and int main(void)" not in text:
            return "title text not found in the PDF"
        if engine == "pdflatex":
            # hyperref's bookmarks: octal escapes and plain characters of UTF-16
            raw = open(os.path.splitext(tex)[0] + ".out", "rb").read().decode("latin-1")
            marks = []
            for m in re.finditer(r"\\376\\377((?:\\[0-7]{3}|[^\\}])*)\}", raw):
                data = re.sub(r"\\([0-7]{3})", lambda o: chr(int(o.group(1), 8)), m.group(1))
                marks.append(data.encode("latin-1").decode("utf-16-be"))
            if "The function count_vowels and int main(void)" not in marks:
                return "bookmark not plain text: %r" % marks
        return None

    cases.append(Case("fragile", gen("fragile", ["-e", "fragile.tex"],
                                     [os.path.join(texlib.HERE, f)
                                      for f in ("fragile.tex", "included.c")],
                                     defs_path=texlib.TEST_DEFS),
                      runs=2, expect=toc_has_code))
    cases.append(Case("beamer", gen("beamer", ["-e", "beamer.tex"],
                                    [os.path.join(texlib.HERE, "beamer.tex")],
                                    defs_path=texlib.TEST_DEFS), runs=2))

    # index entries through makeindex
    def index_sorted(engine, tex, log):
        d = os.path.dirname(tex)
        base = os.path.splitext(os.path.basename(tex))[0]
        r = subprocess.run(["makeindex", "-q", base + ".idx"], cwd=d)
        if r.returncode != 0:
            return "makeindex failed"
        ind = open(os.path.join(d, base + ".ind"), encoding="utf-8").read()
        want = ["a\\VLc{64}b\\VLc{124}c\\VLc{34}d", "plain", "set\\VLc{33}value"]
        pos = [ind.find("\\VLidx{%s}" % w) for w in want]
        if -1 in pos:
            return "index entries missing: %s" % ind
        if pos != sorted(pos):
            return "index entries out of order"
        ok, msg, _ = texlib.compile_tex(engine, tex)
        if not ok:
            return "second run with the index: " + msg
        text = texlib.pdftotext(texlib.pdf_path(tex))
        for name in ('a@b|c"d', "set!value"):
            if name not in text:
                return "%s not printed in the index" % name
        return None

    cases.append(Case("index", gen("index", ["-l", "pascal", "names.pas"],
                                   [os.path.join(texlib.HERE, "names.pas")],
                                   options="index", defs_path=texlib.TEST_DEFS),
                      expect=index_sorted))

    def index_printed(names):
        def check(engine, tex, log):
            d = os.path.dirname(tex)
            base = os.path.splitext(os.path.basename(tex))[0]
            r = subprocess.run(["makeindex", "-q", base + ".idx"], cwd=d)
            ilg = open(os.path.join(d, base + ".ilg"), errors="replace").read()
            if r.returncode != 0 or "0 rejected" not in ilg or "0 warnings" not in ilg:
                return "makeindex: " + ilg.strip().splitlines()[-3]
            ok, msg, _ = texlib.compile_tex(engine, tex)
            if not ok:
                return "second run with the index: " + msg
            text = texlib.pdftotext(texlib.pdf_path(tex), "-raw")
            index = text[text.find("Index"):]
            missing = [n for n in names if n + ", 1" not in index]
            return "not printed: %s" % missing if missing else None
        return check

    d = os.path.join(work, "index-names")
    os.makedirs(d)
    shutil.copy(os.path.join(texlib.HERE, "index-names.tex"), d)
    cases.append(Case("index names", os.path.join(d, "index-names.tex"),
                      expect=index_printed(["\\foo", 'a\\"b', "br{ace}", "has blank",
                                            "x~y^Az'q", "p!q@r|s"])))

    # real files of several languages
    for lang, path in find_real_sources():
        name = "real-" + lang
        d = os.path.join(work, name)
        os.makedirs(d)
        shutil.copy(path, os.path.join(d, "source"))
        cases.append(Case(name + " (" + path + ")",
                          gen(name, ["-l", lang, "source"], defs_path=texlib.TEST_DEFS)))

    # the real files of the language check, one per language, cut to their
    # first lines to keep the run short
    if langcheck:
        for n, (lang, path) in enumerate(langcheck_files(langcheck)):
            name = "lang%02d-%s" % (n, re.sub(r"[^A-Za-z0-9]+", "_", lang).strip("_"))
            d = os.path.join(work, name)
            os.makedirs(d)
            with open(path, "rb") as f:
                head = b"".join(f.readlines()[:LANG_LINES])
            with open(os.path.join(d, "source"), "wb") as f:
                f.write(head)
            try:
                tex = gen(name, ["-l", lang, "source"], defs_path=texlib.SHARE_DEFS)
            except RuntimeError as e:
                tally.check("%s (%s)" % (name, os.path.basename(path)), False, str(e))
                continue
            cases.append(Case("%s (%s)" % (name, os.path.basename(path)), tex))

    # scale: one paragraph per line keeps a 40,000-line listing in memory
    if not quick:
        d = os.path.join(work, "scale")
        os.makedirs(d)
        lines = open(texlib.EXAMPLE, "rb").read().splitlines(keepends=True)
        with open(os.path.join(d, "big.c"), "wb") as f:
            for i in range(SCALE_LINES):
                f.write(lines[i % len(lines)])

        def pages(engine, tex, log):
            if "Output written on" not in log:
                return "no output"
            return None

        cases.append(Case("scale-40000-lines", gen("scale", ["big.c"]), engines=["pdflatex"],
                          expect=pages))
    return cases


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin")
    ap.add_argument("--quick", action="store_true", help="leave out the 40,000-line listing")
    ap.add_argument("--extra", nargs="*", default=[], help="more vellum outputs to compile")
    ap.add_argument("--keep", action="store_true", help="keep the work directory")
    ap.add_argument("--langcheck", metavar="CACHE", nargs="?", const=os.path.join(
        os.environ.get("XDG_CACHE_HOME", os.path.expanduser("~/.cache")), "vellum-langcheck"),
        help="also typeset a file of every language of the language check "
             "(files fetched into CACHE as tests/langcheck/run.py does)")
    args = ap.parse_args()
    bindir = texlib.find_bin(args.bin)
    work = texlib.workdir("vellum-typeset-")
    tally = texlib.Tally("tex-typeset")
    cases = make_cases(bindir, work, args.quick, tally, args.langcheck)
    for extra in args.extra:
        d = os.path.join(work, "extra-%d" % len(cases))
        os.makedirs(d)
        shutil.copy(extra, d)
        cases.append(Case(os.path.basename(extra), os.path.join(d, os.path.basename(extra))))
    for case in cases:
        for engine in case.engines or texlib.engines():
            # each engine gets a clean copy of the case's directory
            src_dir = os.path.dirname(case.tex)
            run_dir = src_dir + "-" + engine
            shutil.copytree(src_dir, run_dir)
            tex = os.path.join(run_dir, os.path.basename(case.tex))
            start = time.time()
            ok, msg, log = texlib.compile_tex(engine, tex, case.runs,
                                              timeout=SCALE_SECONDS)
            label = "%s [%s, %.1fs]" % (case.name, engine, time.time() - start)
            if ok:
                bad = texlib.bitmap_fonts(texlib.pdf_path(tex))
                if bad:
                    ok, msg = False, "bitmap fonts: " + " ".join(bad)
            if ok and case.expect:
                err = case.expect(engine, tex, log)
                if err:
                    ok, msg = False, err
            tally.check(label, ok, msg)
    if args.keep:
        print("work directory: " + work)
    else:
        shutil.rmtree(work, ignore_errors=True)
    return tally.finish()


if __name__ == "__main__":
    sys.exit(main())
