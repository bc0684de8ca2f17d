#!/usr/bin/env bash
# Stress runs of vellum on inputs far larger than any buffer: a 200 MB
# source, a single line of 50 MB, a definitions file of 100,000 entries, a
# chain of 32 tc= steps, 100,000 language switches and 50,000 inputs in one
# run, each against a small input of the same kind; the
# peak resident memory of every run is measured and must not grow with the
# input.  A full output device must give a write-error message and status 1,
# a closed pipe a quiet end.  Not part of the default test run (it writes
# about 300 MB to a temporary directory and takes a minute or two).
#
#   tests/stress/run.sh [BIN_DIR]      (default build/bin)
set -euo pipefail
cd "$(dirname "$0")/../.."
bin=$(cd "${1:-build/bin}" && pwd)
if [ ! -x /usr/bin/time ]; then
    if [ "$(id -u)" -eq 0 ]; then
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq time >/dev/null
    else
        echo "needs /usr/bin/time (Debian package time)" >&2
        exit 1
    fi
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
export PATH="$bin:$PATH" ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
failed=0

# The runs without -d read this folder's vellumdef (the vellum of a build
# tree would otherwise read the tree's own).
export VELLUMDEF=vellumdef
cat > vellumdef <<'DEF'
c|C:kw=int char void return if else for while struct:cb=/*:ce=*/:ab=//:ae=$:\
	:sb=":se=\e":lb=':le=\e':bb={:be=}:pb=\p\d?\(:cf:
DEF
cat > unit.c <<'SRC'
/* A function that adds. */
int add(int a, int b) {
	return a + b;	// the sum
}
char *s = "a \"string\" here", c = '\'';
SRC

# peak_kb COMMAND...: runs it with its output discarded, prints the peak RSS
# in kB; its time in seconds is left in the file seconds.txt.
peak_kb() {
    /usr/bin/time -f '%M %e' -o rss.txt "$@" >/dev/null 2>err.txt || {
        echo "FAIL: $* ended with status $?" >&2
        cat err.txt >&2
        touch failed.flag  # this runs in a command substitution: tell the script by a file
    }
    cut -d' ' -f2 rss.txt >seconds.txt
    cut -d' ' -f1 rss.txt
}

# check NAME SMALL_KB BIG_KB [SLACK_KB]: the big run may use at most SLACK_KB
# (default 2 MB) more than the small one.
check() {
    local verdict=ok
    if [ "$3" -gt $(($2 + ${4:-2048})) ]; then
        verdict="GROWS"
        failed=1
    fi
    printf '%-34s %8s kB %8s kB %7s s  %s\n' "$1" "$2" "$3" "$(cat seconds.txt)" "$verdict"
}

printf '%-34s %11s %11s %9s\n' "run" "small" "large" "time"

# 1. A 200 MB source, every line formatted.
python3 - <<'PY'
unit = open("unit.c").read()
with open("big.c", "w") as f:
    n = 200 * 1024 * 1024 // len(unit) + 1
    f.write(unit * n)
PY
small=$(peak_kb vellum -i unit.c)
big=$(peak_kb vellum -i big.c)
check "200 MB source ($(($(wc -c <big.c) / 1048576)) MB)" "$small" "$big"
lines_in=$(wc -l <big.c)
lines_out=$(vellum -i big.c | grep -c '\\L{\\LB{' || true)
[ "$lines_in" = "$lines_out" ] || { echo "FAIL: $lines_in lines in, $lines_out formatted" >&2; failed=1; }

# 2. One line of 50 MB: read in 8191-character pieces.
python3 -c "import sys; sys.stdout.write('int x = 1; ' * (50 * 1024 * 1024 // 11) + '\n')" > line.c
oneline=$(head -c 8000 line.c; echo)
echo "$oneline" > short.c
small=$(peak_kb vellum -i short.c)
big=$(peak_kb vellum -i line.c)
check "one line of 50 MB" "$small" "$big"
pieces=$(vellum -i line.c | grep -c '^\\L{\\LB{' || true)
want=$(( ($(wc -c <line.c) - 1 + 8190) / 8191 ))
[ "$pieces" = "$want" ] || { echo "FAIL: $pieces pieces, expected $want" >&2; failed=1; }

# 3. 100,000 entries, the language last: every lookup reads them all.
python3 - <<'PY'
body = open("vellumdef").read()
with open("many.def", "w") as f:
    for i in range(100000):
        f.write("lang%d|l%d:kw=k%d:cb=/*:ce=*/:sb=\":se=\\e\":\n" % (i, i, i))
    f.write(body)
PY
small=$(peak_kb vellum -i -d vellumdef unit.c)
big=$(peak_kb vellum -i -d many.def unit.c)
check "100,000 entries ($(($(wc -c <many.def) / 1048576)) MB)" "$small" "$big"

# 4. A chain of 32 tc= steps (the most one lookup may take), in the big file.
python3 - <<'PY'
with open("chain.def", "w") as f:
    f.write(open("many.def").read().replace("c|C:", "end32:"))
    f.write("c:tc=step1:\n")
    for i in range(1, 32):
        f.write("step%d:x%d=%d:tc=%s:\n" % (i, i, i, "step%d" % (i + 1) if i < 31 else "end32"))
PY
big=$(peak_kb vellum -i -d chain.def unit.c)
check "32 tc= steps over 100,000 entries" "$small" "$big"
if ! vellum -i -d chain.def unit.c | grep -q '\\K{int}'; then
    echo "FAIL: the chained language lost its keywords" >&2
    failed=1
fi

# 5. A language set up again releases the patterns of the one before:
# 100,000 "%#" switches in one document, and 50,000 inputs in one run, each
# within 4 MB of one (the 50,000 names themselves take some of that).
python3 - <<'PY'
with open("switches.tex", "w") as f:
    f.write("%#c\n%[\nint x;\n%]\n")
    for i in range(50000):
        f.write("%#python\n%#c\n")
with open("switch.tex", "w") as f:
    f.write("%#c\n%[\nint x;\n%]\n")
PY
printf 'python:kw=def class:cb=#:ce=$:sb=":se=\\e":id=_:\n' >>vellumdef
small=$(peak_kb vellum -e switch.tex)
big=$(peak_kb vellum -e switches.tex)
check "100,000 language switches" "$small" "$big" 4096
for i in $(seq 50000); do echo unit.c; done >names.txt
small=$(peak_kb vellum -i unit.c)
big=$(peak_kb vellum -i $(cat names.txt))
check "50,000 inputs in one run" "$small" "$big" 4096

# 6. Output errors: a full device is a failure with a message; a closed pipe is quiet.
set +e
vellum -i big.c >/dev/full 2>err.txt
status=$?
set -e
printf '%-34s status %s: %s\n' "output to /dev/full" "$status" "$(cat err.txt)"
[ "$status" = 1 ] && [ -s err.txt ] || failed=1
set +o pipefail
vellum -i big.c 2>err.txt | head -1 >/dev/null
status=${PIPESTATUS[0]}
set -o pipefail
printf '%-34s status %s, %s bytes on stderr\n' "output to a closed pipe" "$status" "$(wc -c <err.txt)"
[ ! -s err.txt ] || failed=1

[ ! -e failed.flag ] || failed=1
if [ "$failed" = 0 ]; then echo "stress: all passed"; else echo "stress: FAILED" >&2; fi
exit $failed
