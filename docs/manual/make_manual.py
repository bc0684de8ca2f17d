#!/usr/bin/env python3
"""Makes the style's manual, vellum.pdf, the one that `texdoc vellum` opens.

The text is docs/style.md, turned into LaTeX here so that the manual and
that page never say different things; its LaTeX examples, and the examples
of examples.tex beside this script (each shown beside its output), are
listings that vellum itself formats: the manual is written in the marker
language of `vellum -e` and typeset with the style in tex/.

  make_manual.py --vellum BIN --out DIR [--engine pdflatex]

Writes DIR/vellum.pdf; the intermediate files stay in DIR/manual-work.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))

SPECIALS = {"\\": r"\textbackslash{}", "{": r"\{", "}": r"\}", "$": r"\$", "&": r"\&",
            "#": r"\#", "^": r"\textasciicircum{}", "_": r"\_", "%": r"\%",
            "~": r"\textasciitilde{}", "<": r"\textless{}", ">": r"\textgreater{}",
            "|": r"\textbar{}", '"': r"\textquotedbl{}"}


def escape(text):
    return "".join(SPECIALS.get(c, c) for c in text)


def inline(text):
    """Markdown inline text: `code`, **bold**, *emphasis*, [text](link)."""
    out, pos = [], 0
    for m in re.finditer(r"`([^`]+)`|\*\*([^*]+)\*\*|\*([^*]+)\*|!?\[([^\]]*)\]\(([^)]*)\)", text):
        out.append(escape(text[pos:m.start()]))
        if m.group(1) is not None:
            out.append(r"\texttt{%s}" % escape(m.group(1)).replace("-", "-{}"))
        elif m.group(2) is not None:
            out.append(r"\textbf{%s}" % inline(m.group(2)))
        elif m.group(3) is not None:
            out.append(r"\emph{%s}" % inline(m.group(3)))
        else:
            out.append(inline(m.group(4)))
        pos = m.end()
    out.append(escape(text[pos:]))
    return "".join(out)


def table(rows):
    cells = [[c.strip() for c in r.strip().strip("|").split("|")] for r in rows]
    head, body = cells[0], cells[2:]
    n = len(head)
    columns = "@{}" + ">{\\raggedright\\arraybackslash}p{0.3\\linewidth}" + \
        "X" * (n - 1) + "@{}" if n > 1 else "X"
    columns = columns.replace("X", ">{\\raggedright\\arraybackslash}X")
    lines = [r"\par\smallskip\noindent\begin{tabularx}{\linewidth}{%s}" % columns, r"\hline",
             " & ".join(r"\textbf{%s}" % inline(c) for c in head) + r"\\ \hline"]
    for r in body:
        r = (r + [""] * n)[:n]
        lines.append(" & ".join(inline(c) for c in r) + r"\\")
    lines += [r"\hline", r"\end{tabularx}\par\smallskip"]
    return "\n".join(lines)


def convert(md):
    """docs/style.md as the body of an embedded-mode document."""
    out, lines, i = [], md.split("\n"), 0
    para = []

    def flush():
        if para:
            out.append(inline(" ".join(para)) + "\n")
            para.clear()
    while i < len(lines):
        line = lines[i]
        if line.startswith("```"):
            flush()
            lang = line[3:].strip()
            i += 1
            body = []
            while i < len(lines) and not lines[i].startswith("```"):
                body.append(lines[i])
                i += 1
            if lang == "latex":
                out.append("%#LaTeX\n%[\n" + "\n".join(body) + "\n%]\n")
            else:
                out.append("\\begin{verbatim}\n" + "\n".join(body) + "\n\\end{verbatim}\n")
        elif re.match(r"^#+ ", line):
            flush()
            level, title = len(line.split(" ")[0]), line.split(" ", 1)[1]
            if level > 1:
                out.append("\\%s{%s}\n" % (["section", "subsection", "subsubsection"][min(level - 2, 2)],
                                          inline(title)))
        elif line.startswith("|"):
            flush()
            rows = []
            while i < len(lines) and lines[i].startswith("|"):
                rows.append(lines[i])
                i += 1
            out.append(table(rows) + "\n")
            continue
        elif re.match(r"^!\[[^\]]*\]\(([^)]*)\)\s*$", line):
            flush()
            src = re.match(r"^!\[([^\]]*)\]\(([^)]*)\)", line)
            path = os.path.join(ROOT, "docs", src.group(2))
            if not os.path.exists(path):
                raise SystemExit("docs/style.md shows a picture that is not there: %s" % path)
            out.append("\\begin{center}\\includegraphics[width=0.8\\linewidth]{%s}\\\\\n"
                       "\\small %s\\end{center}\n" % (path, inline(src.group(1))))
        elif re.match(r"^\s*[-*] ", line) or re.match(r"^\s*\d+\. ", line):
            flush()
            items = []
            while i < len(lines) and lines[i].strip():
                if re.match(r"^\s*([-*]|\d+\.) ", lines[i]):
                    items.append(re.sub(r"^\s*([-*]|\d+\.) ", "", lines[i]))
                else:
                    items[-1] += " " + lines[i].strip()
                i += 1
            out.append("\\begin{itemize}\n" + "".join("\\item %s\n" % inline(t) for t in items) +
                       "\\end{itemize}\n")
            continue
        elif not line.strip():
            flush()
            out.append("")
        else:
            para.append(line.strip())
        i += 1
    flush()
    return "\n".join(out)


def examples(work, vellum, env):
    """examples.tex: each example's LaTeX as a listing beside its output.
    An example is the text between "%example TITLE" and "%end"; the lines
    "%run ARGS" before it say how vellum makes the fragments it reads."""
    out = ["\\section{Examples and their output}\n",
           "Each example shows the LaTeX text on the left, as vellum formats it, "
           "and on the right the page that it gives.\n"]
    text = open(os.path.join(HERE, "examples.tex"), encoding="utf-8").read()
    for m in re.finditer(r"^%example ([^\n]*)\n((?:%run [^\n]*\n)*)(.*?)^%end$", text, re.M | re.S):
        title, runs, body = m.group(1), m.group(2), m.group(3).rstrip("\n")
        for run in runs.splitlines():
            args = run[len("%run "):].split()
            subprocess.run([vellum] + args, cwd=work, env=env, check=True)
        shown = "\n".join(body.split("\n"))
        out.append("\\subsection*{%s}\n\\noindent\\begin{minipage}[t]{0.36\\linewidth}\n"
                   "\\vellumset{numbers=0}\n%%#LaTeX\n%%[\n%s\n%%]\n\\end{minipage}\\hfill\n"
                   "\\begin{minipage}[t]{0.6\\linewidth}\n\\vspace{0pt}\\vellumset{size=footnotesize}%%\n%s\n\\end{minipage}\n"
                   "\\par\\bigskip\n" % (inline(title), shown, body))
    return "\n".join(out)


PREAMBLE = r"""\documentclass[a4paper]{article}
\usepackage[procnames]{vellum}
\usepackage{graphicx,tabularx,array}
\usepackage[hidelinks]{hyperref}
\title{The \textsf{vellum} style}
\author{Vellum maintainers}
\date{Version %(version)s}
\begin{document}
%%@0
\maketitle
\noindent This manual is made from the page \texttt{docs/style.md} of the
sources; its listings are formatted by \texttt{vellum} itself.
\tableofcontents
"""


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--vellum", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--engine", default="pdflatex")
    ap.add_argument("--version", default="")
    args = ap.parse_args()
    vellum = os.path.abspath(args.vellum)
    defs = os.path.join(ROOT, "share", "vellumdef")
    work = os.path.join(os.path.abspath(args.out), "manual-work")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    shutil.copy(os.path.join(ROOT, "examples", "hello.c"), work)
    # a fixed date in the \File headings, so that the manual does not change
    os.utime(os.path.join(work, "hello.c"), (983955900, 983955900))
    env = dict(os.environ, TEXINPUTS=os.path.join(ROOT, "tex") + "//:", VELLUMDEF=defs,
               SOURCE_DATE_EPOCH="983955900", FORCE_SOURCE_DATE="1")
    env.pop("VELLUM_COMMANDS", None)
    md = open(os.path.join(ROOT, "docs", "style.md"), encoding="utf-8").read()
    doc = PREAMBLE % {"version": args.version} + convert(md) + "\n" + examples(work, vellum, env) + \
        "\n\\end{document}\n"
    with open(os.path.join(work, "manual.tex"), "w", encoding="utf-8") as f:
        f.write(doc)
    r = subprocess.run([vellum, "-e", "-l", "LaTeX", "-d", defs, "-o", "vellum.tex", "manual.tex"],
                       cwd=work, env=env, stderr=subprocess.PIPE)
    if r.returncode != 0:
        sys.stderr.write(r.stderr.decode())
        return 1
    for _ in range(3):
        r = subprocess.run([args.engine, "-interaction=nonstopmode", "-halt-on-error", "vellum.tex"],
                           cwd=work, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
        if r.returncode != 0:
            sys.stderr.write("the manual does not typeset: see %s/vellum.log\n" % work)
            sys.stderr.write(r.stdout.decode("utf-8", "replace")[-2000:])
            return 1
    shutil.copy(os.path.join(work, "vellum.pdf"), os.path.join(args.out, "vellum.pdf"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
