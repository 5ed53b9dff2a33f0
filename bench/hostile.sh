#!/usr/bin/env bash
# Builds velk, the Linux self-extractor and bench_hostile optimised into
# build/bench and runs the hostile shapes: the deep trees as whole processes
# of both programs, then the in-process shapes.
# Usage: bench/hostile.sh [bench_hostile's options: --programs, --library,
#        --timeout=SECONDS (default 120), --runs=N, SCALE]
#   BUILD=DIR  another build folder (default build/bench)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${BUILD:-$top/build/bench}")
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_BENCH=ON -DVELMORA_TESTS=OFF >/dev/null
cmake --build "$build" --target bench_hostile velk velk-sfx --parallel "${VELMORA_JOBS:-8}" >/dev/null
exec "$build/bench/bench_hostile" "$@"
