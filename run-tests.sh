#!/usr/bin/env bash
# Builds and runs every test: native Linux, native under AddressSanitizer and
# UndefinedBehaviorSanitizer, and the Windows x86-64 cross build under Wine.
# Usage: ./run-tests.sh            (build folders go to ./build)
set -euo pipefail
cd "$(dirname "$0")"
top=$PWD
# shellcheck source=scripts/packages.sh
source scripts/packages.sh
velmora_require_packages "$VELMORA_TEST_PACKAGES"

jobs=$(nproc)
status=0

configure_build() { # dir, cmake args...
  local dir=$1; shift
  cmake -S "$top" -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

run_ctest() { # dir
  ctest --test-dir "$1" --output-on-failure -j "$jobs" --timeout 1500 || status=1
}

echo "== native =="
configure_build build/linux -DCMAKE_BUILD_TYPE=RelWithDebInfo
run_ctest build/linux

echo "== native, sanitizers =="
configure_build build/sanitize -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=ON
ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  run_ctest build/sanitize

echo "== windows (wine) =="
configure_build build/windows -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release
run_ctest build/windows

echo "== fuzz targets (libFuzzer, 20 s each) =="
fuzz/run.sh -b build/fuzz -t 20 -j "$jobs" || status=1

if [ "$status" -ne 0 ]; then
  echo "some tests failed" >&2
fi
exit "$status"
