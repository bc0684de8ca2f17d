#!/usr/bin/env bash
# Quick start: installs the build tools and LaTeX if missing, builds the programs,
# typesets examples/hello.c into examples/out/hello.tex and makes
# examples/out/hello.pdf of it with pdflatex and the style in tex/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tests/setup.sh --quickstart
cmake -S . -B build -DVELLUM_TESTS=OFF -DVELLUM_BENCH=OFF >/dev/null
cmake --build build -j "$(nproc)" --target vellum exprtest verbconv vellumtex
mkdir -p examples/out
build/bin/vellum -d share/vellumdef -o examples/out/hello.tex examples/hello.c
(
    cd examples/out
    TEXINPUTS="../../tex:" pdflatex -interaction=nonstopmode -halt-on-error hello.tex >/dev/null ||
        { echo "pdflatex failed: see examples/out/hello.log" >&2; exit 1; }
)
echo "wrote examples/out/hello.tex and examples/out/hello.pdf"
