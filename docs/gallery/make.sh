#!/usr/bin/env bash
# Regenerates the gallery: each mode's example typeset with the style in
# tex/, and a PNG of its first page.  Uses build/bin/vellum (or the
# directory given as the first argument) and share/vellumdef.
#
#   docs/gallery/make.sh [BINDIR]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
bin="${1:-$root/build/bin}"
defs="$root/share/vellumdef"
[ -x "$bin/vellum" ] || { echo "no $bin/vellum: build first (cmake --build build)" >&2; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export TEXINPUTS="$root/tex//:"
# fixed date and name in the \File heading of the example
cp "$root/examples/hello.c" "$work/hello.c"
touch -d '2001-03-07 09:05' "$work/hello.c"

typeset() {  # name engine-runs
    (cd "$work" && for _ in $(seq "$2"); do
        pdflatex -interaction=nonstopmode -halt-on-error "$1.tex" >/dev/null ||
            { echo "pdflatex failed on $1.tex, see $work/$1.log" >&2; trap - EXIT; exit 1; }
    done)
}
shot() {  # pdf-name png-name page x y width height: a part of one page at 120 dpi
    pdftoppm -r 120 -png -singlefile -f "$3" -l "$3" -x "$4" -y "$5" -W "$6" -H "$7" \
        "$work/$1.pdf" "$here/$2"
}
png() {  # name page x y width height: the PNG named as the document
    shot "$1" "$@"
}
pages() {  # pdf-name prefix height word...: page n as PREFIX-WORDn, the same part of each
    local pdf=$1 prefix=$2 height=$3 n=1 word
    shift 3
    for word in "$@"; do
        shot "$pdf" "$prefix-$word" "$n" 130 120 860 "$height"
        n=$((n + 1))
    done
}
latexmk_doc() {  # name: made through latexmk and vellumtex, from an empty cache
    (cd "$work" && PATH="$bin:$PATH" VELLUMDEF="$defs" latexmk -r "$root/tex/vellum.latexmk" -pdf \
        -interaction=nonstopmode -halt-on-error "$1.tex" >/dev/null) ||
        { echo "latexmk failed on $1.tex, see $work/$1.log" >&2; trap - EXIT; exit 1; }
}

(cd "$work" && "$bin/vellum" -d "$defs" -o complete.tex hello.c)
typeset complete 1
png complete 1 130 150 860 900

(cd "$work" && "$bin/vellum" -d "$defs" -i -h "hello.c, the example" -o hello-fragment.tex hello.c)
cp "$here/inclusion.tex" "$work/"
typeset inclusion 1
png inclusion 1 130 120 860 1000

cp "$here/embedded.tex" "$work/"
(cd "$work" && "$bin/vellum" -d "$defs" -e -o embedded-out.tex embedded.tex)
mv "$work/embedded-out.tex" "$work/embedded.tex"
typeset embedded 1
png embedded 1 130 120 860 1000

cp "$here/beamer.tex" "$work/"
(cd "$work" && "$bin/vellum" -d "$defs" -e -o beamer-out.tex beamer.tex)
mv "$work/beamer-out.tex" "$work/beamer.tex"
typeset beamer 1
pdftoppm -r 160 -png -singlefile -f 1 -l 1 "$work/beamer.pdf" "$here/beamer"
# \vellumfile, vellumcode and \vellumverb, formatted through latexmk and
# vellumtex from an empty cache
cp "$here/code.tex" "$work/"
latexmk_doc code
png code 1 130 120 860 1000
# a memoir book with a procedure index: LaTeX, makeindex, LaTeX
cp "$here/memoir.tex" "$work/memoir-in.tex"
(cd "$work" && "$bin/vellum" -d "$defs" -e -o memoir.tex memoir-in.tex)
typeset memoir 1
(cd "$work" && makeindex -q memoir)
typeset memoir 1
png memoir 2 0 0 700 1000
# the keys: numbers and ranges, captions and the list, the themes, frames;
# and, tried as a new user would, a two-column KOMA-Script article in
# French and a beamer frame with the colour theme
for name in numbers captions themes frames koma; do
    cp "$here/$name.tex" "$work/"
    typeset "$name" 2
done
png numbers 1 130 120 860 1000
shot captions captions-list 2 130 100 860 700
png captions 3 130 100 860 1250
pages themes theme 920 classic color gray dark sepia ocean
png frames 1 130 120 860 1250
# what users ask for most: escapes, line labels, ranges by marker, extra
# keywords, indented bodies, the heading; one page each
cp "$here/asked.tex" "$work/"
cp "$root/tests/tex/fetch.c" "$work/"
touch -d '2001-03-07 09:05' "$work/fetch.c"
latexmk_doc asked
pages asked asked 700 escapes labels markers keywords gobble heading
png koma 1 0 60 1020 900
cp "$here/beamer-color.tex" "$work/beamer-color-in.tex"
(cd "$work" && "$bin/vellum" -d "$defs" -e -o beamer-color.tex beamer-color-in.tex)
typeset beamer-color 1
pdftoppm -r 160 -png -singlefile -f 1 -l 1 "$work/beamer-color.pdf" "$here/beamer-color"
# cross-references of procedures: two files and a header, with the links
# coloured (they are invisible by default), usedon notes and the index; and
# the same files as a book: its table of contents
for f in calc.c parse.c parse.h; do cp "$here/$f" "$work/"; touch -d '2001-03-07 09:05' "$work/$f"; done
(cd "$work" && "$bin/vellum" -d "$defs" -o xref.tex calc.c parse.c parse.h &&
    sed -i 's/\\usepackage\[procnames,noindent,index\]{vellum}/\\usepackage[procnames,noindent,index,usedon,xrefstyle=color]{vellum}\n\\usepackage[hidelinks]{hyperref}/' xref.tex &&
    cp xref.tex book.tex)
xref_runs() {  # name options: LaTeX and makeindex until the index settles
    (cd "$work" && for _ in 1 2 3 4; do
        pdflatex -interaction=nonstopmode -halt-on-error "$2$1.tex" >/dev/null ||
            { echo "pdflatex failed on $1.tex, see $work/$1.log" >&2; exit 1; }
        makeindex -q "$1"
    done)
}
xref_runs xref ""
png xref 2 130 120 1000 1000
shot xref xref-index 4 130 120 860 500
xref_runs book '\PassOptionsToPackage{book}{vellum}\input '
shot book book-contents 2 130 100 860 700
echo "gallery written to $here"
