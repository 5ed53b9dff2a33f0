#!/usr/bin/env bash
# Builds and runs every test: native Linux, native under AddressSanitizer and
# UndefinedBehaviorSanitizer, the Windows x86-64 cross build under Wine, and
# a short run of every fuzz target.
# Usage: ./run-tests.sh            (build folders go to ./build)
set -euo pipefail
cd "$(dirname "$0")"
top=$PWD
# shellcheck source=scripts/packages.sh
source scripts/packages.sh
velmora_require_packages "$VELMORA_TEST_PACKAGES"
# shellcheck source=scripts/build.sh
source scripts/build.sh

jobs=$velmora_jobs
status=0

run_ctest() { # dir timeout-seconds [ctest options...]
  local dir=$1 timeout=$2
  shift 2
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout "$timeout" "$@" || status=1
}

# Both stubs first: each build's velk carries the other build's stub.
echo "== stubs =="
velmora_build_stubs_and_tools build/linux build/windows

echo "== native =="
velmora_build build/linux
run_ctest build/linux 1500

echo "== native, sanitizers =="
velmora_configure build/sanitize -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=ON \
  -DVELMORA_SFX_WINDOWS="$top/build/windows/src/app/velk-sfx.exe"
velmora_build build/sanitize
ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  run_ctest build/sanitize 1500

echo "== windows (wine) =="
velmora_build build/windows
# Wine has been seen, rarely, to leave a test spinning after it ran a console
# program (the test's process loops in Wine's file lookup and stalls the
# other tests' processes until it dies); a test that fails or hangs there
# gets one more run, and a hang costs ten minutes rather than twenty-five.
run_ctest build/windows 600 --repeat until-pass:2

echo "== fuzz targets (libFuzzer, 20 s each) =="
fuzz/run.sh -b build/fuzz -t 20 -j "$jobs" || status=1

if [ "$status" -ne 0 ]; then
  echo "some tests failed" >&2
fi
exit "$status"
