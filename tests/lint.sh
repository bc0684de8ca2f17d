#!/usr/bin/env bash
# A tiny lint over the sources the project writes: no trailing blanks, no
# carriage returns, a newline at the end of every file.  Golden cases and
# test data are left out: their bytes are what they test.
set -u
cd "$(dirname "$0")/.."
bad=0
while IFS= read -r f; do
    [ -s "$f" ] || continue
    if grep -n -E '[[:blank:]]+$' "$f" >/dev/null; then echo "trailing blanks: $f"; bad=$((bad + 1)); fi
    if grep -q $'\r' "$f"; then echo "carriage returns: $f"; bad=$((bad + 1)); fi
    if [ "$(tail -c 1 "$f" | od -An -tx1 | tr -d ' ')" != "0a" ]; then echo "no final newline: $f"; bad=$((bad + 1)); fi
done < <(git ls-files '*.cpp' '*.h' '*.txt' '*.cmake' '*.sh' '*.py' 'CMakeLists.txt' '.ci/run')
echo "lint: $bad problems"
[ "$bad" -eq 0 ]
