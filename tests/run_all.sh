#!/usr/bin/env bash
# Builds and runs the whole test suite: set-up, a normal build with every
# unit test, golden case and check, then the same suite in a build with
# AddressSanitizer and UndefinedBehaviorSanitizer, the short fuzz pass and
# the benchmark script.  Its last line is the verdict: "run_all: passed", or
# "run_all: FAILED in" and the step that failed.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
step="set-up"
trap 'if [ $? -eq 0 ]; then echo "run_all: passed"; else echo "run_all: FAILED in $step"; fi' EXIT

bash tests/setup.sh
step="build"

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELLUM_TESTS=ON -DVELLUM_BENCH=ON >/dev/null
cmake --build build -j "$jobs"
step="tests"
ctest --test-dir build -j "$jobs" --output-on-failure

# Buffers and compiled patterns live until the program ends by design, so
# leak reports are not faults here; every other report fails the run.
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=0:halt_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
step="sanitizer build"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DVELLUM_SANITIZE=ON -DVELLUM_TESTS=ON -DVELLUM_BENCH=OFF >/dev/null
cmake --build build-asan -j "$jobs"
# The slow checks and the one that downloads real code ran in the normal
# build; they test the style and the definitions more than the programs.
step="tests under the sanitizers"
ctest --test-dir build-asan -j "$jobs" --output-on-failure -LE 'slow|downloads'

# The short fuzz pass: every target on its seeds and regression inputs plus
# fresh inputs, about ten seconds each.
step="fuzz pass"
bash fuzz/run --ci

# The benchmark script still works (one small corpus, one run, no peers).
step="bench/run --quick"
python3 bench/run --quick --bin build/bin >/dev/null
