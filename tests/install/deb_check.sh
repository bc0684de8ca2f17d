#!/usr/bin/env bash
# Builds the Debian package from a configured build tree, installs it with
# apt-get as a user would, checks the installed system (programs with the
# stored path /usr/share/vellum/vellumdef, definitions file, style found by
# kpsewhich, manual pages, dependencies), and removes it again.  Needs root;
# changes the system while it runs.
# Usage: sudo tests/install/deb_check.sh [BUILD_DIR]   (default: build)
# Prints one line "deb_check: N passed, M failed"; exits 1 on a failure.
set -u
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$src/build}" && pwd) || exit 1
[ "$(id -u)" -eq 0 ] || { echo "deb_check: needs root"; exit 1; }
if dpkg-query -W -f='${Status}' vellum 2>/dev/null | grep -q "install ok installed"; then
    echo "deb_check: a vellum package is installed already; remove it first"
    exit 1
fi
unset VELLUMDEF
export DEBIAN_FRONTEND=noninteractive
work=$(mktemp -d)
installed=0
cleanup() {
    [ "$installed" -eq 1 ] && apt-get remove -y -qq vellum >/dev/null 2>&1
    rm -rf "$work"
}
trap cleanup EXIT
. "$here/check.sh"
summary() {
    echo "deb_check: $passed passed, $failed failed"
    [ "$failed" -eq 0 ]
    exit
}

# ---- build the package ----
rm -f "$build"/vellum_*.deb
if ! (cd "$build" && cpack -G DEB) >"$work/cpack.log" 2>&1; then
    echo "FAIL cpack: $(tail -5 "$work/cpack.log")" >&2
    failed=$((failed + 1))
    summary
fi
arch=$(dpkg --print-architecture)
deb=$build/vellum_3.66_${arch}.deb
check "package file vellum_3.66_$arch.deb" test -f "$deb"
[ -f "$deb" ] || summary
check "package: name and version" bash -c \
    "[ \"\$(dpkg-deb -f '$deb' Package Version | tr '\n' ' ')\" = 'Package: vellum Version: 3.66 ' ]"
check "package: depends only on the C and C++ run-time" bash -c \
    "dpkg-deb -f '$deb' Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//' | grep -vxE 'libc6|libstdc\\+\\+6|libgcc-s1' | { ! grep .; }"
check "package: maintainer set" bash -c "dpkg-deb -f '$deb' Maintainer | grep -q ."
# Debian's own checks: no tag but the spelling of texts that vellum prints
# exactly as they are (its usage text).
if command -v lintian >/dev/null; then
    lintian -I --pedantic "$deb" >"$work/lintian.out" 2>&1
    check "lintian -I --pedantic reports nothing else" bash -c \
        "grep -E '^[EWIPX]: ' '$work/lintian.out' | grep -vxF 'I: vellum: spelling-error-in-binary parantheses parentheses [usr/bin/vellum]' | { ! grep .; } || { cat '$work/lintian.out'; false; }"
else
    echo "FAIL lintian not installed" >&2
    failed=$((failed + 1))
fi

# ---- install as a user would ----
if ! (cd "$build" && apt-get install -y -qq "./$(basename "$deb")") >"$work/apt.log" 2>&1; then
    echo "FAIL apt-get install: $(tail -5 "$work/apt.log")" >&2
    failed=$((failed + 1))
    summary
fi
installed=1

for p in vellum exprtest verbconv vellumtex; do
    check "/usr/bin/$p, mode 755" bash -c "[ \"\$(stat -c %a /usr/bin/$p)\" = 755 ]"
    check "$p(1) installed" test -s "/usr/share/man/man1/$p.1.gz"
done
for f in copyright changelog.gz README.md style.md; do
    check "/usr/share/doc/vellum/$f" test -s "/usr/share/doc/vellum/$f"
done
check "the package's copyright file states the licence of LICENSE" \
    same_licence /usr/share/doc/vellum/copyright "$src/LICENSE"
check "vellum: stored path /usr/share/vellum/vellumdef" bash -c \
    "[ \"\$(/usr/bin/vellum --help | sed -n 14p)\" = '              \"/usr/share/vellum/vellumdef\"' ]"
check "exprtest runs" bash -c "printf 'ab\nxaby\n' | /usr/bin/exprtest | grep -qx 'string: match'"
check "verbconv runs" bash -c \
    "[ \"\$(printf '\\\\begin{verbatim}\\nx\\n\\\\end{verbatim}\\n' | /usr/bin/verbconv)\" = \"\$(printf '%%[\\nx\\n%%]')\" ]"

if [ -f "$src/tex/vellum.sty" ]; then
    for part in "$src"/tex/vellum.sty "$src"/tex/vellum-*.def "$src"/tex/vellum.latexmk; do
        check "style file $(basename "$part") installed" \
            cmp "$part" "/usr/share/texmf/tex/latex/vellum/$(basename "$part")"
    done
    if command -v kpsewhich >/dev/null; then
        check "kpsewhich finds the style (postinst ran mktexlsr)" bash -c \
            "[ \"\$(kpsewhich vellum.sty)\" = /usr/share/texmf/tex/latex/vellum/vellum.sty ]"
    fi
fi
if [ -f "$build/doc/vellum.pdf" ] && command -v texdoc >/dev/null; then
    check "texdoc vellum finds the style's manual" bash -c \
        "texdoc -l -M vellum | cut -f3 | grep -qx /usr/share/texmf/doc/latex/vellum/vellum.pdf"
    check "the manual's link leads to /usr/share/doc/vellum/vellum.pdf" cmp "$build/doc/vellum.pdf" \
        /usr/share/texmf/doc/latex/vellum/vellum.pdf
fi
if [ -f "$src/share/vellumdef" ]; then
    check "definitions file installed" cmp "$src/share/vellumdef" /usr/share/vellum/vellumdef
    mkdir "$work/elsewhere"
    printf 'int main(void)\n{\n    return 0; /* done */\n}\n' >"$work/elsewhere/hello.c"
    check "formats from another directory with no option" bash -c \
        "cd '$work/elsewhere' && vellum hello.c 2>err | grep -q '^\\\\File{hello.c}' && [ ! -s err ]"
else
    echo "deb_check: skipped formatting: share/vellumdef not in the tree"
fi

# ---- remove ----
if apt-get remove -y -qq vellum >"$work/apt.log" 2>&1; then
    installed=0
    check "removed: programs gone" test ! -e /usr/bin/vellum
    if command -v kpsewhich >/dev/null; then
        check "removed: kpsewhich no longer finds the style" bash -c "! kpsewhich vellum.sty"
    fi
    # The post-removal script keeps dpkg's record until a purge.
    dpkg --purge vellum >/dev/null 2>&1
else
    echo "FAIL apt-get remove: $(tail -5 "$work/apt.log")" >&2
    failed=$((failed + 1))
fi

# ---- cmake --install into the system prefix, as a user without the package ----
# The style goes into TEXMFLOCAL and its file database is refreshed, so
# that texdoc finds the manual; the installed files are removed again.
if [ "$installed" -eq 0 ] && [ -f "$build/doc/vellum.pdf" ] && command -v texdoc >/dev/null; then
    if cmake --install "$build" --prefix /usr/local >"$work/install.log" 2>&1; then
        check "cmake --install /usr/local: texdoc vellum finds the manual" bash -c \
            "texdoc -l -M vellum | cut -f3 | grep -q '^/usr/local/.*/doc/latex/vellum/vellum.pdf$' || texdoc -l -M vellum"
    else
        echo "FAIL cmake --install --prefix /usr/local: $(tail -5 "$work/install.log")" >&2
        failed=$((failed + 1))
    fi
    xargs -d '\n' rm -f <"$build/install_manifest.txt"
    rm -rf /usr/local/share/doc/vellum "$(kpsewhich -var-value TEXMFLOCAL)/tex/latex/vellum" \
        "$(kpsewhich -var-value TEXMFLOCAL)/doc/latex/vellum"
    mktexlsr "$(kpsewhich -var-value TEXMFLOCAL)" >/dev/null 2>&1
fi
summary
