#!/usr/bin/env python3
"""Cross-references of procedures and the book of a tree, checked in the PDF.

Two C files: main in a.c calls parse of b.c, and each file has its own
static helper.  Under every engine the document (vellum's complete
document with hyperref) is run as latexmk would run it, and then:
every use of a procedure is a link whose destination is the header line of
the right definition (a.c's helper from a.c, b.c's from b.c), the header's
own name is no link, no link has a visible frame, the index gives each
procedure's definition page (set apart) and its use pages, and the rerun
warning comes on the first run only.  Under pdfLaTeX also: xref=false
gives no links and a page that is the same to the pixel, xref=defs keeps
the definition-only index, xrefstyle=frame frames the links, and usedon
notes name the pages without moving a word of the code.

The book (option book) of a small generated tree, or with --tree of the
files of a real one: the contents list every file and procedure with the
page it is on, the bookmarks go file -> procedure, and the running head of
every page names its file and the procedure it starts in.

usage: check_xref.py [--bin DIR] [--engines pdflatex,...] [--tree DIR]
"""

import argparse
import glob
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import texlib  # noqa: E402
from pdflinks import Pdf  # noqa: E402

A_C = """#include <stdio.h>
int parse(const char *s);

static int helper(int x)
{
\treturn x + 1;
}

int main(int argc, char **argv)
{
\tint my_var = helper(argc);
\treturn parse(argv[0]) + my_var;
}
"""
B_C = """static int helper(int x)
{
\treturn x * 2;
}

int parse(const char *s)
{
\treturn helper(s[0]);
}
"""
# (file of the use, the name, file of the definition it must lead to)
EXPECTED_LINKS = sorted([("a.c", "parse", "b.c"), ("a.c", "helper", "a.c"),
                         ("a.c", "parse", "b.c"), ("b.c", "helper", "b.c")])
RERUN = "Rerun to get cross-references right"


def build(engine, tex, runs=7):
    """Runs engine and makeindex as latexmk does, until nothing asks for
    another run; returns (ok, message, logs of every run)."""
    logs = []
    cwd, name = os.path.split(tex)
    stem = os.path.splitext(name)[0]
    for _ in range(runs):
        ok, msg, log = texlib.compile_tex(engine, tex)
        logs.append(log)
        if not ok:
            return False, msg, logs
        ind = os.path.join(cwd, stem + ".ind")
        before = open(ind, "rb").read() if os.path.exists(ind) else None
        if os.path.exists(os.path.join(cwd, stem + ".idx")):
            subprocess.run(["makeindex", "-q", stem + ".idx"], cwd=cwd, check=True)
        after = open(ind, "rb").read() if os.path.exists(ind) else None
        if "Rerun to get" not in log and before == after and len(logs) > 1:
            return True, "", logs
    return False, "still asks for a rerun after %d runs" % runs, logs


def document(bindir, folder, files, options="", hyperref=True):
    """vellum's complete document of files (name, text) in folder."""
    os.makedirs(folder, exist_ok=True)
    for name, text in files:
        with open(os.path.join(folder, name), "w") as f:
            f.write(text)
        # (one date in every heading, so that pages compare)
        os.utime(os.path.join(folder, name), (984000000, 984000000))
    tex = os.path.join(folder, "doc.tex")
    rc, err = texlib.vellum(bindir, ["-d", texlib.SHARE_DEFS] + [n for n, _ in files],
                            tex, folder)
    if rc != 0:
        sys.exit("vellum failed: " + err)
    # (without copy text every word of a line is a word of its own to
    # pdftotext, and the margin names are seen)
    texlib.use_options(tex, ",".join(x for x in ("actualtext=false", options) if x))
    if hyperref:
        text = open(tex).read().replace("\\begin{document}",
                                         "\\usepackage{hyperref}\n\\begin{document}", 1)
        open(tex, "w").write(text)
    return tex


def same_line(words, word):
    """The words whose boxes overlap word's vertically (sizes may differ)."""
    return [v for v in words if v[2] < word[4] and v[4] > word[2]]


def file_pages(pdf, names=("a.c", "b.c")):
    """Page index -> the file whose heading is on it (a line that starts
    with the file's name and ends in "bytes")."""
    out = {}
    for i in range(len(pdf.page_refs)):
        ws = pdf.words(i)
        for w in ws:
            if w[0] == "bytes":
                first = sorted(same_line(ws, w), key=lambda v: v[1])[0][0]
                if first in names:
                    out[i] = first
    return out


def code_links(pdf):
    """(use file, name, target file, target line text, border) of every link
    to a procedure."""
    files = file_pages(pdf)
    found = []
    for i in range(len(pdf.page_refs)):
        for link in pdf.links(i):
            if not (link["name"] or "").startswith("vellum.proc."):
                continue
            word = pdf.text_in(i, link["rect"])
            page, top = link["target"]
            line = " ".join(w[0] for w in pdf.line_at(page, top))
            found.append((files.get(i), word, files.get(page), line, link["border"]))
    return found


def index_text(pdf):
    last = len(pdf.page_refs) - 1
    return texlib.pdftotext(pdf.path, "-layout", "-f", str(last + 1), "-l", str(last + 1))


def page_images(pdf_path, folder, tag):
    subprocess.run(["pdftoppm", "-r", "60", "-gray", pdf_path, os.path.join(folder, tag)],
                   check=True)
    return [open(p, "rb").read() for p in sorted(glob.glob(os.path.join(folder, tag + "-*")))]


def code_words(pdf):
    """Words of the listings (not the margin), page by page."""
    out = []
    for i in range(len(pdf.page_refs)):
        heading = [w for w in pdf.words(i) if w[0] == "bytes"]
        if heading:
            # (not the heading: it gives the time of the file)
            skip = same_line(pdf.words(i), heading[0])
            out.append([w for w in pdf.words(i) if w[1] < heading[0][3] + 2 and w not in skip])
    return out


def check_two_files(t, bindir, engine, work, variants):
    folder = os.path.join(work, engine)
    tex = document(bindir, folder, [("a.c", A_C), ("b.c", B_C)])
    ok, msg, logs = build(engine, tex)
    t.check("%s: builds" % engine, ok, msg)
    if not ok:
        return
    # a complete document names its definitions itself: the first run has
    # every link and asks for no rerun
    t.check("%s: no rerun asked for" % engine, not any(RERUN in log for log in logs))
    pdf = Pdf(texlib.pdf_path(tex))
    links = code_links(pdf)
    got = sorted((src, word, dst) for src, word, dst, _, _ in links)
    t.check("%s: every use links to its definition, same file first" % engine,
            got == EXPECTED_LINKS, "%s" % got)
    t.check("%s: each link leads to the header line" % engine,
            all(re.search(r"\b%s\(" % word, line) for _, word, _, line, _ in links),
            "%s" % [(w, l) for _, w, _, l, _ in links])
    t.check("%s: no link has a frame" % engine,
            links and all(b[2] == 0 for *_, b in links), "%s" % [b for *_, b in links])
    text = index_text(pdf)
    entries = {m.group(1): m.group(2).strip() for m in
               re.finditer(r"^\s*(helper|main|parse), ([\d, ]+)$", text, re.M)}
    t.check("%s: the index lists definition and use pages" % engine,
            entries == {"helper": "1, 2", "main": "1", "parse": "1, 2"}, "%s" % entries)
    ind = open(os.path.join(folder, "doc.ind")).read()
    t.check("%s: the definition page is set apart from the use pages" % engine,
            re.search(r"\{parse\}, \\VLusepage\{1\}, \\VLdefpage\{2\}", ind) is not None, ind)
    last = len(pdf.page_refs) - 1
    index_links = [l for l in pdf.links(last) if (l["name"] or "").startswith("page.")]
    t.check("%s: the index's page numbers are links to their pages" % engine,
            len(index_links) >= 4 and all(l["target"][0] == int(l["name"][5:]) - 1
                                          for l in index_links),
            "%s" % [(l["name"], l["target"]) for l in index_links])
    if not variants:
        return

    base_images = page_images(texlib.pdf_path(tex), folder, "xref")[:-1]
    base_words = code_words(pdf)
    # fragments in a document of one's own: the definitions come from the
    # previous run, as \ref's labels do
    sub = os.path.join(work, engine + "-fragments")
    os.makedirs(sub)
    for name, text in (("a.c", A_C), ("b.c", B_C)):
        open(os.path.join(sub, name), "w").write(text)
        texlib.vellum(bindir, ["-i", "-d", texlib.SHARE_DEFS, name],
                      os.path.join(sub, name[0] + ".tex"), sub)
    tex = os.path.join(sub, "doc.tex")
    open(tex, "w").write("\\documentclass{article}\n\\usepackage[index,actualtext=false]{vellum}\n"
                         "\\usepackage{hyperref}\n\\begin{document}\n"
                         "\\inputvellum{a}\\clearpage\\inputvellum{b}\n\\end{document}\n")
    ok, msg, logs = build(engine, tex)
    t.check("fragments: build", ok, msg)
    if ok:
        got = sorted((src, word, dst) for src, word, dst, _, _ in code_links(Pdf(texlib.pdf_path(tex))))
        t.check("fragments: the first run asks for a rerun, the last does not, and has the links",
                RERUN in logs[0] and RERUN not in logs[-1] and got == EXPECTED_LINKS,
                "%s %s" % ([RERUN in log for log in logs], got))

    cases = [("xref=false", "nolinks"), ("xref=defs", "defs"), ("xrefstyle=frame", "frame"),
             ("usedon", "usedon"), ("morekeywords={argc}", "words")]
    for keys, tag in cases:
        sub = os.path.join(work, engine + "-" + tag)
        tex = document(bindir, sub, [("a.c", A_C), ("b.c", B_C)], keys)
        ok, msg, _ = build(engine, tex)
        t.check("%s %s: builds" % (engine, keys), ok, msg)
        if not ok:
            continue
        pdf = Pdf(texlib.pdf_path(tex))
        links = code_links(pdf)
        ind = open(os.path.join(sub, "doc.ind")).read()
        if tag == "nolinks":
            t.check("xref=false: no links and today's index",
                    not links and "VLusepage" not in ind and "VLdefpage" not in ind, ind)
            t.check("xref=false: the listings' page images are those of the invisible links",
                    page_images(texlib.pdf_path(tex), sub, "p")[:-1] == base_images)
        elif tag == "defs":
            t.check("xref=defs: links, and an index of definitions only",
                    len(links) == len(EXPECTED_LINKS) and "VLusepage" not in ind, ind)
        elif tag == "words":
            # (a key that sets some words apart takes \V over as well)
            got = sorted((src, word, dst) for src, word, dst, _, _ in links)
            t.check("morekeywords: the other identifiers still link", got == EXPECTED_LINKS,
                    "%s" % got)
        elif tag == "frame":
            t.check("xrefstyle=frame: the links are framed",
                    links and all(b[2] > 0 for *_, b in links))
        else:
            words = code_words(pdf)
            t.check("usedon: no word of the code moves", words == base_words)
            notes = " ".join(texlib.pdftotext(pdf.path, "-raw").split())
            t.check("usedon: the notes name the use pages",
                    notes.count("used on page 1") == 2 and "used on page 2" in notes
                    and notes.count("not used in this document") == 1, notes)


# ------------------------------------------------------------------ book
def generated_tree():
    """Three files of procedures long enough that pages start inside them."""
    files = []
    for f, count in (("alpha.c", 9), ("beta.c", 6), ("gamma.c", 4)):
        lines = ["/* %s: generated procedures */" % f, "#include <stdio.h>", ""]
        for k in range(count):
            lines.append("static int %s_step%d(int x)" % (f[:-2], k))
            lines.append("{")
            for j in range(14 + 5 * (k % 3)):
                lines.append("\tx = x * %d + %d;\t/* line %d */" % (k + 2, j, j))
            if k:
                lines.append("\tx += %s_step%d(x);" % (f[:-2], k - 1))
            lines.append("\treturn x;")
            lines.append("}")
            lines.append("")
        files.append((f, "\n".join(lines) + "\n"))
    return files


def check_book(t, bindir, engine, work, files, label):
    folder = os.path.join(work, "book-" + engine)
    tex = document(bindir, folder, files, hyperref=False)
    text = open(tex).read().replace("\\usepackage[", "\\usepackage[book,", 1)
    open(tex, "w").write(text)
    ok, msg, logs = build(engine, tex)
    t.check("%s book of %s: builds" % (engine, label), ok, msg)
    if not ok:
        return
    pdf = Pdf(texlib.pdf_path(tex))
    n = len(pdf.page_refs)
    files_on = file_pages(pdf, [f for f, _ in files])
    # the printed number of every page up to the index: the last word of
    # its head
    printed = {}
    heads = {}
    for i in range(n):
        ws = pdf.words(i)
        if not ws:
            continue
        top = min(w[2] for w in ws)
        head = sorted((w for w in ws if abs(w[2] - top) < 4), key=lambda w: w[1])
        heads[i] = [w[0] for w in head]
        if "INDEX" in heads[i] or "Index" in heads[i]:
            break
        if head[-1][0].isdigit():
            printed[head[-1][0]] = i
    # the headers of the listings: the names in the margin, in order
    margin = {}
    for i in files_on.keys() | set(range(min(files_on), n)):
        edge = max((w[3] for p in files_on for w in pdf.words(p) if w[0] == "bytes"))
        margin[i] = sorted((w for w in pdf.words(i) if w[1] > edge + 2), key=lambda w: w[2])
    # the contents: "name . . . page" lines before the first file
    toc = texlib.pdftotext(pdf.path, "-layout", "-f", "2", "-l", str(min(files_on)))
    entries = [e for e in re.findall(r"^\s*(\S+)[ .]*?\s(\d+)\s*$", toc, re.M)
               if e[0] not in ("CONTENTS", "Contents")]
    names = [e[0] for e in entries]
    want = []
    for name, src in files:
        want.append(name)
        want += re.findall(r"^static int (\w+)\(", src, re.M) if label == "a generated tree" else []
    if label == "a generated tree":
        t.check("book: the contents list every file and procedure in order",
                [x for x in names if x != "Index"] == want, "%s" % names)
    else:
        t.check("book: the contents list every file",
                [x for x in names if x.endswith((".c", ".h"))] == [f for f, _ in files],
                "%s" % names[:40])
    wrong = []
    for name, page in entries:
        i = printed.get(page)
        if name.endswith((".c", ".h")):
            if i is None or files_on.get(i) != name:
                wrong.append((name, page))
        elif name != "Index":
            if i is None or name not in [w[0] for w in margin.get(i, [])]:
                wrong.append((name, page))
    t.check("book: every entry of the contents gives its page", not wrong, "%s" % wrong[:10])
    # bookmarks: files, each with its procedures
    titles = [o["title"] for o in pdf.outlines]
    t.check("book: bookmarks of the files", [x for x in titles if x != "Index"] ==
            [f for f, _ in files], "%s" % titles)
    kids_ok = all(
        [k["title"] for k in o["kids"]] == [e for e in names[names.index(o["title"]) + 1:]
                                           [:len(o["kids"])]]
        for o in pdf.outlines if o["title"] != "Index")
    t.check("book: bookmarks file -> procedure", kids_ok)
    # running heads: the file, and the last header before the page's first
    # code line (or on it)
    # (a page's first line may be blank: the top of the text is where the
    # first line of most pages is)
    def body(i):
        ws = pdf.words(i)
        head_bottom = min(w[4] for w in ws)
        return [w for w in ws if w[2] > head_bottom + 2 and w not in margin[i]]
    tops = [min(w[2] for w in body(i)) for i in range(min(files_on), n) if body(i)]
    text_top = max(set(round(x) for x in tops), key=lambda x: sum(1 for y in tops if abs(y - x) < 1))
    bad = []
    current_file, current_proc = None, None
    for i in range(min(files_on), n):
        if i in files_on:
            current_file, current_proc = files_on[i], None
        if i not in heads or "INDEX" in heads[i] or "Index" in heads[i]:
            break
        start_proc = current_proc
        for w in margin[i]:
            if abs(w[2] - text_top) < 5:
                start_proc = w[0]
        want_head = [current_file] + ([start_proc] if start_proc else [])
        if heads[i][:-1] != want_head:
            bad.append((i + 1, heads[i], want_head))
        if margin[i]:
            current_proc = margin[i][-1][0]
    t.check("book: running heads name the file and the procedure the page starts in",
            not bad, "%s" % bad[:6])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin")
    ap.add_argument("--engines")
    ap.add_argument("--tree", help="a folder of .c and .h files: their book is checked too")
    args = ap.parse_args()
    if not shutil.which("qpdf"):
        print("qpdf is missing (Debian package qpdf)")
        return 1
    bindir = texlib.find_bin(args.bin)
    engines = args.engines.split(",") if args.engines else texlib.engines()
    work = texlib.workdir("vellum-xref-")
    t = texlib.Tally("check_xref")
    for k, engine in enumerate(engines):
        check_two_files(t, bindir, engine, work, variants=(k == 0))
        check_book(t, bindir, engine, work, generated_tree(), "a generated tree")
    if args.tree:
        names = sorted(glob.glob(os.path.join(args.tree, "*.c"))) + \
            sorted(glob.glob(os.path.join(args.tree, "*.h")))
        files = [(os.path.basename(p), open(p, encoding="latin-1").read()) for p in names]
        check_book(t, bindir, engines[0], work, files, args.tree)
    if t.failed == 0:
        shutil.rmtree(work, ignore_errors=True)
    else:
        print("work files kept in", work)
    return t.finish()


if __name__ == "__main__":
    sys.exit(main())
