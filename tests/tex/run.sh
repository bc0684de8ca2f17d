#!/usr/bin/env bash
# Runs the three typesetting checks against the style in tex/ with the
# vellum in BINDIR (default build/bin); exits non-zero when one fails.
# When the language check has left its cache of real files, a file of every
# language is typeset too.
#   tests/tex/run.sh [BINDIR] [--quick]
set -u
cd "$(dirname "$0")/../.."
bin="build/bin"
quick=""
for a in "$@"; do
    case "$a" in
        --quick) quick="--quick" ;;
        *) bin="$a" ;;
    esac
done
lang=""
[ -d "${XDG_CACHE_HOME:-$HOME/.cache}/vellum-langcheck" ] && lang="--langcheck"
status=0
python3 tests/tex/check_typeset.py --bin "$bin" $quick $lang || status=1
# the alignment and copy checks once more with every theme, frame and a
# line range
keysets=(--keys "theme=color,frame=single,highlight={3-6},numbers=right,stepnumber=1"
         --keys "theme=gray,frame=lines,lines={2-6,9-40}"
         --keys "frame=leftline,background=yellow!20,lines={4-}"
         --keys "frame=topline,theme=classic,framesep=5pt,rulewidth=1pt"
         --keys "frame=bottomline,highlight={1-2}")
python3 tests/tex/check_align.py --bin "$bin" "${keysets[@]}" || status=1
python3 tests/tex/check_copy.py --bin "$bin" "${keysets[@]}" || status=1
python3 tests/tex/check_keys.py --bin "$bin" || status=1
python3 tests/tex/check_faults.py --bin "$bin" || status=1
python3 tests/tex/check_fuzz.py --bin "$bin" || status=1
exit $status
