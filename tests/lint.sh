#!/usr/bin/env bash
# A tiny lint over the sources the project writes (code, scripts, the style
# and the definitions file): no trailing blanks, no carriage returns, a
# newline at the end of every file.  Golden cases and test data are left
# out: their bytes are what they test.
set -u
cd "$(dirname "$0")/.."
bad=0
while IFS= read -r f; do
    [ -s "$f" ] || continue
    if grep -n -E '[[:blank:]]+$' "$f" >/dev/null; then echo "trailing blanks: $f"; bad=$((bad + 1)); fi
    if grep -q $'\r' "$f"; then echo "carriage returns: $f"; bad=$((bad + 1)); fi
    if [ "$(tail -c 1 "$f" | od -An -tx1 | tr -d ' ')" != "0a" ]; then echo "no final newline: $f"; bad=$((bad + 1)); fi
done < <(git ls-files '*.cpp' '*.h' '*.txt' '*.cmake' '*.sh' '*.py' 'CMakeLists.txt' '.ci/run' \
    'tex/*' 'share/vellumdef' 'bench/run' 'bench/tex' 'bench/same_output' 'bench/code_listings' \
    'fuzz/run')
# The layers of vellum look only down: settings, defs, format, input, driver.
# A file includes the headers of its own folder and of the folders below it.
layer_of() { case $1 in settings) echo 0 ;; defs) echo 1 ;; format) echo 2 ;; input) echo 3 ;; driver) echo 4 ;; *) echo 9 ;; esac; }
while IFS= read -r line; do
    f=${line%%:*}
    inc=${line#*\"vellum/}
    inc=${inc%%\"*}
    from=$(dirname "${f#vellum/}")
    to=$(dirname "$inc")
    [ "$from" = . ] && from=settings
    [ "$to" = . ] && to=settings
    if [ "$(layer_of "$to")" -gt "$(layer_of "$from")" ]; then
        echo "layers: $f includes vellum/$inc, a layer above it"
        bad=$((bad + 1))
    fi
done < <(git grep -H '^#include "vellum/' -- 'vellum/*.cpp' 'vellum/*.h' ':!*_test.cpp' ':!*_bench.cpp' ':!*_fixture.h')
# The limits that vellumtex and the style check before they call vellum are
# defined once in vellum/limits.h; the style states the tab width's again.
limit() { sed -n "s/^constexpr [a-z:_ ]* $1 = \([0-9]*\);.*/\1/p" vellum/limits.h; }
tab_max=$(limit tab_width_max)
style_tab_max=$(sed -n 's/^\\int_const:Nn \\c_vl@code_tab_max_int { \([0-9]*\) }$/\1/p' tex/vellum-code.def)
if [ -z "$tab_max" ] || [ "$tab_max" != "$style_tab_max" ]; then
    echo "limits: tab_width_max is '$tab_max' in vellum/limits.h, '$style_tab_max' in tex/vellum-code.def"
    bad=$((bad + 1))
fi
echo "lint: $bad problems"
[ "$bad" -eq 0 ]
