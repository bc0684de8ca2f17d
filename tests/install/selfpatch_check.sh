#!/usr/bin/env bash
# Byte-level checks of "vellum -d! PATH": the copy differs from the program
# only in the path field, a path not in force gives a byte-for-byte copy, a
# patched copy patches again, overlong paths are refused, and occurrences of
# the field that straddle the 29500-byte passes of the copy are all replaced
# (on synthetic program files handed over as argv[0]).
# Usage: tests/install/selfpatch_check.sh [BIN_DIR]   (default: build/bin)
# Prints one line "selfpatch_check: N passed, M failed"; exits 1 on a failure.
set -u
here=$(cd "$(dirname "$0")" && pwd)
bin=$(cd "${1:-$here/../../build/bin}" && pwd) || exit 1
vellum=$bin/vellum
[ -x "$vellum" ] || { echo "selfpatch_check: no $vellum"; exit 1; }
unset VELLUMDEF
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
. "$here/check.sh"

# The copy that patch_field would write: FILE with NEW and a NUL written over
# the path field of every marker at OFFSETS (the marker's offset; the field
# follows its 7 bytes).
expect() {  # out file offsets new
    python3 - "$@" <<'EOF'
import sys
out, src, offsets, new = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4].encode()
data = bytearray(open(src, "rb").read())
for o in (int(x) for x in offsets.split(",") if x):
    data[o + 7:o + 7 + len(new) + 1] = new + b"\0"
open(out, "wb").write(bytes(data))
EOF
}

markers() {  # file: offsets of the marker, comma-separated
    grep -obUaF 'DeFsBuF' "$1" | cut -d: -f1 | paste -sd, -
}

# Run a program as `exec -a ARGV0 PROGRAM ARGS...` in directory DIR; keeps
# status and stderr in $dir/status and $dir/err.
run_in() {  # dir argv0 program args...
    local dir=$1 argv0=$2 prog=$3
    shift 3
    (cd "$dir" && exec -a "$argv0" "$prog" "$@") 2>"$dir/err"
    echo $? >"$dir/status"
}

status_is() { [ "$(cat "$1/status")" = "$2" ] || { echo "status $(cat "$1/status"), want $2; $(cat "$1/err")"; return 1; }; }
err_is() { [ "$(cat "$1/err")" = "$2" ] || { echo "stderr: $(cat "$1/err")"; echo "want:   $2"; return 1; }; }
same() { cmp "$1" "$2"; }

# ---- the real program ----
cp "$vellum" orig
off=$(markers orig)
check "one marker in the program" test -n "$off" -a "${off//[0-9]/}" = ""
in_force=$("$vellum" --help | sed -n 14p | sed 's/^ *"//; s/"$//')

mkdir p1 p2 p3 p4
run_in p1 "$vellum" "$vellum" -d! /usr/share/defs
expect p1/want orig "$off" /usr/share/defs
check "patch: status 0, silent" status_is p1 0
check "patch: stderr empty" err_is p1 ""
check "patch: only the path field differs" same p1/want p1/vellum.new
check "patch: the running program unchanged" same orig "$vellum"
if [ ${#in_force} -gt 15 ]; then
    # A longer old path keeps its tail after the new NUL: shown by cmp -l as
    # no differences past the field.
    check "patch: differences within the field" bash -c \
        "cmp -l orig p1/vellum.new | awk -v lo=$((off + 8)) -v hi=$((off + 200)) '\$1 < lo || \$1 > hi {bad=1} END {exit bad}'"
fi

# The patched copy runs with the new default, and patches again from it; a
# shorter path leaves the rest of the longer one after its NUL.
chmod 755 p1/vellum.new
check "patched: default path in force" bash -c \
    "'$work/p1/vellum.new' --help | sed -n 14p | grep -qx '              \"/usr/share/defs\"'"
run_in p2 "$work/p1/vellum.new" "$work/p1/vellum.new" -d! /a/b
expect p2/want p1/vellum.new "$off" /a/b
check "re-patch: status 0" status_is p2 0
check "re-patch: field rewritten, tail kept" same p2/want p2/vellum.new
check "re-patch: tail of the old path left" bash -c \
    "dd if=p2/vellum.new bs=1 skip=$((off + 7)) count=16 2>/dev/null | cmp - <(printf '/a/b\\0share/defs\\0')"

# A path of exactly 192 characters fills the field; one more is refused
# and an earlier vellum.new stays as it was.
long=/$(printf 'x%.0s' $(seq 191))
run_in p3 "$vellum" "$vellum" -d! "$long"
expect p3/want orig "$off" "$long"
check "192 characters: accepted" status_is p3 0
check "192 characters: whole field" same p3/want p3/vellum.new
echo keep >p4/vellum.new
run_in p4 "$vellum" "$vellum" -d! "${long}y"
check "193 characters: status 1" status_is p4 1
check "193 characters: message" err_is p4 "new definitions path longer than 192 characters; nothing written: ${long}y"
check "193 characters: nothing written" bash -c "[ \"\$(cat p4/vellum.new)\" = keep ]"

# Another path in force (VELLUMDEF, or -d before -d!): no field holds it, the
# copy is byte for byte, and the run says so with status 1.
mkdir e1 e2
(cd e1 && VELLUMDEF=/elsewhere/defs "$vellum" -d! /new/defs) 2>e1/err
echo $? >e1/status
check "VELLUMDEF: status 1" status_is e1 1
check "VELLUMDEF: message" err_is e1 "no default path field holding \`/elsewhere/defs' found in $vellum; vellum.new is an unchanged copy"
check "VELLUMDEF: byte for byte" same orig e1/vellum.new
run_in e2 "$vellum" "$vellum" -d mine.def -d! /new/defs
check "-d first: status 1" status_is e2 1
check "-d first: byte for byte" same orig e2/vellum.new

# ---- synthetic program files across the pass boundaries ----
# Each file is filler with the marker placed at the offsets below; "hit"
# offsets hold the path in force and must be replaced, "miss" ones must not
# (another path, the path without its NUL, or within the last 200 bytes,
# which the copy never examines).  29500 and 59000 are where the second and
# third passes start examining.
make_synthetic() {  # out size old hits misses
    python3 - "$@" <<'EOF'
import sys
out, size, old = sys.argv[1], int(sys.argv[2]), sys.argv[3].encode()
hits = [int(x) for x in sys.argv[4].split(",") if x]
misses = [int(x) for x in sys.argv[5].split(",") if x]
data = bytearray((bytes(range(32, 127)) * (size // 95 + 1))[:size])
for o in hits:
    data[o:o + 7 + len(old) + 1] = b"DeFsBuF" + old + b"\0"
for n, o in enumerate(misses):
    tails = [old + b"X\0", b"other\0", old + b"\0"]
    data[o:o + 7 + len(old) + 2] = (b"DeFsBuF" + tails[n % 3]).ljust(7 + len(old) + 2, b"\0")
open(out, "wb").write(bytes(data))
EOF
}

synthetic_case() {  # name size old hits misses
    local name=$1 size=$2 old=$3 hits=$4 misses=$5 d=$work/syn-$1
    mkdir "$d"
    make_synthetic "$d/prog" "$size" "$old" "$hits" "$misses"
    cp "$d/prog" "$d/prog.orig"
    expect "$d/want" "$d/prog" "$hits" /new/path/defs
    if [ "$old" = "$in_force" ]; then
        run_in "$d" "$d/prog" "$vellum" -d! /new/path/defs
    else
        run_in "$d" "$d/prog" "$vellum" -d "$old" -d! /new/path/defs
    fi
    check "synthetic $name: status 0" status_is "$d" 0
    check "synthetic $name: every field replaced" same "$d/want" "$d/vellum.new"
    check "synthetic $name: size kept" test "$(stat -c %s "$d/vellum.new")" = "$size"
    check "synthetic $name: argv[0] file unchanged" same "$d/prog" "$d/prog.orig"
}

# Occurrences need 22 bytes each (marker, the longer path, NUL) and must
# not overlap.  straddle: fields across 29500 and a marker across 59000;
# boundary: the last start of the first pass, the first of the third;
# longest: 192-character fields reaching far into the next pass.
# name         size  path in force    hits (replaced)                 misses
synthetic_case straddle 88700 "$in_force" 0,29485,58996,88400 100,40000,88550
synthetic_case boundary 75123 old.defs 29499,29521,59000 29450,30000,75000
synthetic_case longest 60000 "/$(printf 'p%.0s' $(seq 191))" 29400,58900 ""

# A file too short for the carry-over holds no field: copied, status 1.
mkdir short
printf 'DeFsBuFvellumdef\0' >short/prog
run_in short "$work/short/prog" "$vellum" -d vellumdef -d! /x
check "short file: status 1" status_is short 1
check "short file: copied byte for byte" same short/prog short/vellum.new

# argv[0] that names no readable file: the program file is /proc/self/exe.
mkdir fb
run_in fb /no/such/dir/vellum "$vellum" -d! /usr/share/defs
check "fallback: status 0" status_is fb 0
check "fallback: patched the running program" same p1/want fb/vellum.new

echo "selfpatch_check: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
