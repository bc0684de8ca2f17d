#!/usr/bin/env bash
# Installs a built tree into a temporary prefix (directly, and staged with
# DESTDIR) and checks the result: programs, manual pages, definitions file,
# style, and a vellum that formats a file from another directory with no
# option and no VELLUMDEF.
# Usage: tests/install/install_check.sh [BUILD_DIR]   (default: build)
# Prints one line "install_check: N passed, M failed"; exits 1 on a failure.
set -u
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$src/build}" && pwd) || exit 1
unset VELLUMDEF DESTDIR
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
notes=""
. "$here/check.sh"
mode_is() { [ "$(stat -c %a "$1")" = "$2" ] || { echo "$1: mode $(stat -c %a "$1")"; return 1; }; }
path_in_force() { "$1" --help | sed -n 14p | sed 's/^ *"//; s/"$//'; }
path_is() { [ "$(path_in_force "$1")" = "$2" ] || { echo "path in force: $(path_in_force "$1")"; return 1; }; }

prefix="$work/prefix with blank"
if ! cmake --install "$build" --prefix "$prefix" >"$work/log" 2>&1; then
    echo "FAIL install: $(tail -5 "$work/log")" >&2
    echo "install_check: $passed passed, 1 failed"
    exit 1
fi

for p in vellum exprtest verbconv vellumtex; do
    check "$p installed, mode 755" mode_is "$prefix/bin/$p" 755
    check "$p(1) installed, compressed" test -s "$prefix/share/man/man1/$p.1.gz"
done
if command -v man >/dev/null; then
    for p in vellum exprtest verbconv vellumtex; do
        check "$p(1) renders cleanly" bash -c \
            "out=\$(LC_ALL=C MANWIDTH=80 man --warnings -l '$prefix/share/man/man1/$p.1.gz' 2>&1 >/dev/null); [ -z \"\$out\" ] || { echo \"\$out\"; false; }"
    done
fi
check "the installed copyright file states the licence of LICENSE" \
    same_licence "$prefix/share/doc/vellum/copyright" "$src/LICENSE"
if [ -f "$build/doc/vellum.pdf" ] && command -v texdoc >/dev/null; then
    check "the style's manual installed with the documents" test -s "$prefix/share/doc/vellum/vellum.pdf"
    check "texdoc finds the manual in the prefix's tree" bash -c \
        "TEXMFHOME='$prefix/share/texmf' texdoc -l -M vellum | cut -f3 | grep -qx '$prefix/share/texmf/doc/latex/vellum/vellum.pdf'"
    check "the manual's link leads to the PDF" cmp "$build/doc/vellum.pdf" \
        "$prefix/share/texmf/doc/latex/vellum/vellum.pdf"
    # The manual covers docs/style.md: every heading of that page is a
    # heading of the PDF, and the examples show vellum's own listings.
    check "the manual holds every heading of docs/style.md and the examples' listings" bash -c \
        "pdftotext '$build/doc/vellum.pdf' '$work/manual.txt' &&
         grep '^##' '$src/docs/style.md' | sed 's/^#* *//; s/\`//g' | while read -r h; do
             grep -qF -- \"\$h\" '$work/manual.txt' || { echo \"missing: \$h\"; exit 1; }; done &&
         grep -q 'Examples and their output' '$work/manual.txt' && grep -q 'count_vowels' '$work/manual.txt'"
fi

# bash completion as a user's shell loads it: -l completes the language
# names and synonyms of the installed definitions file, in any letter case.
comp=$prefix/share/bash-completion/completions
for p in vellum exprtest verbconv vellumtex; do
    check "bash completion for $p installed" test -s "$comp/$p"
done
check "bash completion: vellumtex completes the job names of request files" bash -c \
    "cd '$work' && : >paper.vlr && : >paper.tex && source '$comp/vellumtex'
     COMP_WORDS=(vellumtex pa); COMP_CWORD=1; _vellumtex
     [ \"\${COMPREPLY[*]}\" = paper ] || { echo \"\${COMPREPLY[*]}\"; false; }"
# (Other languages may have names that begin with py too: only the names
# that begin so may come, and the Python names must be among them.)
check "bash completion: vellum -l py gives the Python names" bash -c \
    "source '$comp/vellum'; COMP_WORDS=('$prefix/bin/vellum' -l py); COMP_CWORD=2; _vellum
     got=\" \${COMPREPLY[*]} \"
     for w in Python py python3; do [[ \$got == *\" \$w \"* ]] || { echo \"\$got\"; exit 1; }; done
     for w in \${COMPREPLY[*]}; do [[ \${w,,} == py* ]] || { echo \"\$got\"; exit 1; }; done"
check "bash completion: -lPY gives the Python names" bash -c \
    "source '$comp/vellum'; COMP_WORDS=('$prefix/bin/vellum' -lPY); COMP_CWORD=1; _vellum
     got=\" \${COMPREPLY[*]} \"
     for w in -lPython -lpy -lpython3; do [[ \$got == *\" \$w \"* ]] || { echo \"\$got\"; exit 1; }; done
     for w in \${COMPREPLY[*]}; do [[ \${w,,} == -lpy* ]] || { echo \"\$got\"; exit 1; }; done"
check "bash completion: -d FILE picks the definitions file for -l" bash -c \
    "printf 'Zeta|zz:kw=a:\\nEndOfLanguageDefinitions:\\n' >'$work/defs'
     source '$comp/vellum'; COMP_WORDS=('$prefix/bin/vellum' -d '$work/defs' -l z); COMP_CWORD=4; _vellum
     [ \"\${COMPREPLY[*]}\" = 'Zeta zz' ] || { echo \"\${COMPREPLY[*]}\"; false; }"
# Every name and synonym of the delivered definitions file, as its entries'
# first lines give them, must be offered after -l.
python3 - "$src/share/vellumdef" >"$work/names" <<'PY'
import sys
names, first, cont = [], True, False
for line in open(sys.argv[1]):
    if (first or not cont) and line[0] not in "#\n":
        head = line.split(":")[0]
        if head == "EndOfLanguageDefinitions":
            break
        names += head.split("|")
    first, cont = False, line.endswith("\\\n")
print("\n".join(sorted(names)))
PY
check "bash completion: -l offers every name and synonym of the definitions file" bash -c \
    "source '$comp/vellum'; COMP_WORDS=('$prefix/bin/vellum' -d '$src/share/vellumdef' -l ''); COMP_CWORD=4; _vellum
     printf '%s\\n' \"\${COMPREPLY[@]}\" | LC_ALL=C sort >'$work/completed'
     LC_ALL=C sort '$work/names' | diff - '$work/completed'"
if command -v zsh >/dev/null; then
    check "zsh completion parses" zsh -n "$prefix/share/zsh/vendor-completions/_vellum"
fi

check "default path is the installed definitions file" \
    path_is "$prefix/bin/vellum" "$prefix/share/vellum/vellumdef"
check "installed vellum differs from the build only in the path field" bash -c \
    "[ \$(cmp -l '$build/bin/vellum' '$prefix/bin/vellum' | wc -l) -le 193 ]"

if [ -f "$src/tex/vellum.sty" ]; then
    sty=$prefix/share/texmf/tex/latex/vellum/vellum.sty
    for part in "$src"/tex/vellum.sty "$src"/tex/vellum-*.def "$src"/tex/vellum.latexmk; do
        check "style file $(basename "$part") installed under the prefix" \
            cmp "$part" "$(dirname "$sty")/$(basename "$part")"
    done
    if command -v kpsewhich >/dev/null; then
        check "TeX finds the style with the prefix's tree as TEXMFHOME" bash -c \
            "[ \"\$(TEXMFHOME='$prefix/share/texmf' kpsewhich vellum.sty)\" = '$sty' ]"
    fi
else
    notes="$notes; tex/vellum.sty not in the tree, style not checked"
fi

if [ -f "$src/share/vellumdef" ]; then
    check "definitions file installed" cmp "$src/share/vellumdef" "$prefix/share/vellum/vellumdef"
    # Formatting from a directory that holds no definitions file, with the
    # language guessed from the extension.
    mkdir "$work/elsewhere"
    printf 'int main(void)\n{\n    return 0; /* done */\n}\n' >"$work/elsewhere/hello.c"
    (cd "$work/elsewhere" && env -u VELLUMDEF "$prefix/bin/vellum" hello.c >out.tex 2>err)
    echo $? >"$work/elsewhere/status"
    check "formats from another directory: status 0, silent" bash -c \
        "[ \"\$(cat '$work/elsewhere/status')\" = 0 ] && [ ! -s '$work/elsewhere/err' ] || { cat '$work/elsewhere/err'; false; }"
    check "formats from another directory: a listing of hello.c" bash -c \
        "grep -q '^\\\\begin{vellum}' '$work/elsewhere/out.tex' && grep -q '^\\\\File{hello.c}' '$work/elsewhere/out.tex' && grep -q '\\\\L{\\\\LB{' '$work/elsewhere/out.tex' && grep -q '\\\\C{}' '$work/elsewhere/out.tex'"
    check "formats from another directory: keywords marked" grep -q '\\K{return}' "$work/elsewhere/out.tex"
    check "-s lists the installed languages" bash -c \
        "cd '$work/elsewhere' && '$prefix/bin/vellum' -s 2>&1 | grep -qi '^    c\\b'"
else
    echo "install_check: skipped formatting from another directory: share/vellumdef not in the tree"
    notes="$notes; share/vellumdef not in the tree, formatting not checked"
fi

# A second install over the first keeps a working, patched program.
cmake --install "$build" --prefix "$prefix" >"$work/log" 2>&1
check "reinstall: status 0" bash -c "! grep -q 'CMake Error' '$work/log'"
check "reinstall: default path kept" path_is "$prefix/bin/vellum" "$prefix/share/vellum/vellumdef"

# Staged: files under DESTDIR, the path stored without it.
stage=$work/stage
DESTDIR=$stage cmake --install "$build" --prefix /opt/vellum-check >"$work/log" 2>&1
check "staged: installed" test -x "$stage/opt/vellum-check/bin/vellum"
check "staged: path stored without DESTDIR" \
    path_is "$stage/opt/vellum-check/bin/vellum" /opt/vellum-check/share/vellum/vellumdef
check "staged: mode 755" mode_is "$stage/opt/vellum-check/bin/vellum" 755
check "staged: nothing outside DESTDIR" test ! -e /opt/vellum-check
check "staged: no work files left" bash -c "! find '$stage' -name vellum.new | grep -q ."

echo "install_check: $passed passed, $failed failed${notes}"
[ "$failed" -eq 0 ]
