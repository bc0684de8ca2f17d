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
png() {  # name page x y width height
    pdftoppm -r 120 -png -singlefile -f "$2" -l "$2" -x "$3" -y "$4" -W "$5" -H "$6" \
        "$work/$1.pdf" "$here/$1"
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
(cd "$work" && PATH="$bin:$PATH" VELLUMDEF="$defs" latexmk -r "$root/tex/vellum.latexmk" -pdf \
    -interaction=nonstopmode -halt-on-error code.tex >/dev/null) ||
    { echo "latexmk failed on code.tex, see $work/code.log" >&2; trap - EXIT; exit 1; }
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
pdftoppm -r 120 -png -singlefile -f 2 -l 2 -x 130 -y 100 -W 860 -H 700 "$work/captions.pdf" "$here/captions-list"
pdftoppm -r 120 -png -singlefile -f 3 -l 3 -x 130 -y 100 -W 860 -H 1250 "$work/captions.pdf" "$here/captions"
n=1
for theme in classic color gray dark sepia ocean; do
    pdftoppm -r 120 -png -singlefile -f $n -l $n -x 130 -y 120 -W 860 -H 920 \
        "$work/themes.pdf" "$here/theme-$theme"
    n=$((n + 1))
done
png frames 1 130 120 860 1250
# what users ask for most: escapes, line labels, ranges by marker, extra
# keywords, indented bodies, the heading; one page each
cp "$here/asked.tex" "$work/"
cp "$root/tests/tex/fetch.c" "$work/"
touch -d '2001-03-07 09:05' "$work/fetch.c"
(cd "$work" && PATH="$bin:$PATH" VELLUMDEF="$defs" latexmk -r "$root/tex/vellum.latexmk" -pdf \
    -interaction=nonstopmode -halt-on-error asked.tex >/dev/null) ||
    { echo "latexmk failed on asked.tex, see $work/asked.log" >&2; trap - EXIT; exit 1; }
n=1
for page in escapes labels markers keywords gobble heading; do
    pdftoppm -r 120 -png -singlefile -f $n -l $n -x 130 -y 120 -W 860 -H 700 \
        "$work/asked.pdf" "$here/asked-$page"
    n=$((n + 1))
done
pdftoppm -r 120 -png -singlefile -f 1 -l 1 -x 0 -y 60 -W 1020 -H 900 "$work/koma.pdf" "$here/koma"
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
pdftoppm -r 120 -png -singlefile -f 4 -l 4 -x 130 -y 120 -W 860 -H 500 "$work/xref.pdf" "$here/xref-index"
xref_runs book '\PassOptionsToPackage{book}{vellum}\input '
pdftoppm -r 120 -png -singlefile -f 2 -l 2 -x 130 -y 100 -W 860 -H 700 "$work/book.pdf" "$here/book-contents"
echo "gallery written to $here"
