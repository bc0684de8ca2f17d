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
python3 tests/tex/check_align.py --bin "$bin" || status=1
python3 tests/tex/check_copy.py --bin "$bin" || status=1
python3 tests/tex/check_faults.py --bin "$bin" || status=1
python3 tests/tex/check_fuzz.py --bin "$bin" || status=1
exit $status
