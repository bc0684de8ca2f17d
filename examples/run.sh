#!/usr/bin/env bash
# Quick start: installs the build tools if missing, builds vellum and
# typesets examples/hello.c into examples/out/hello.tex.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tests/setup.sh --build-only
cmake -S . -B build -DVELLUM_TESTS=OFF -DVELLUM_BENCH=OFF >/dev/null
cmake --build build -j "$(nproc)" --target vellum exprtest verbconv
mkdir -p examples/out
build/bin/vellum -d share/vellumdef -o examples/out/hello.tex examples/hello.c
echo "wrote examples/out/hello.tex"
