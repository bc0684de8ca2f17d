#!/usr/bin/env bash
# Installs what the build and the tests need on a fresh machine (Debian
# packages; run as root, or with the packages already present).  The lists
# live beside what needs them: tex/packages.txt (typesetting) and
# tests/tex/packages.txt (what only the typesetting checks need) and
# tests/langcheck/packages.txt (real code for the language check) and
# fuzz/packages.txt (the fuzz targets) and tests/install/packages.txt (the
# package checks).
set -euo pipefail
cd "$(dirname "$0")/.."

wanted="cmake g++ make libgtest-dev libbenchmark-dev python3"
for list in tex/packages.txt tests/tex/packages.txt tests/langcheck/packages.txt fuzz/packages.txt tests/install/packages.txt; do
    [ -f "$list" ] && wanted="$wanted $(grep -v '^#' "$list" | tr '\n' ' ')"
done
if [ "${1:-}" = "--quickstart" ]; then
    # What the quick start needs: the build tools and LaTeX.
    wanted="cmake g++ make python3 $(grep -v '^#' tex/packages.txt | tr '\n' ' ')"
fi

missing=""
for p in $wanted; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "missing packages:$missing (run this script as root to install them)" >&2
        exit 1
    fi
    echo "installing:$missing"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    # shellcheck disable=SC2086
    apt-get install -y -qq --no-install-recommends $missing >/dev/null
fi
