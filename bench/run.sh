#!/usr/bin/env bash
# Builds the benchmark programs (optimised) and runs them on the corpus.
# Usage: bench/run.sh [BUILD_DIR]   (default build/bench; the corpus goes to BUILD_DIR/corpus)
# Needs Debian's 7zip and bzip2 for the comparison columns.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$top/build/bench}")
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_BENCH=ON -DVELMORA_TESTS=OFF >/dev/null
cmake --build "$build" --target bench_kolvane bench_pelamir bench_filters
"$top/bench/make-corpus.sh" "$build/corpus"
"$build/bench/bench_kolvane" "$build/corpus" 24 8 16
"$build/bench/bench_pelamir" "$build/corpus" 20
"$build/bench/bench_filters" "$build/corpus/x86.bin"
