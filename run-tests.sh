#!/usr/bin/env bash
# Builds and runs every test: native Linux, native under AddressSanitizer and
# UndefinedBehaviorSanitizer, the reader's threaded tests under
# ThreadSanitizer, the Windows x86-64 cross build under Wine, and
# a short run of every fuzz target; ends with a summary of each step.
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
summary=()      # one line a step
passed=0 failed=0

# ctest_step LABEL DIR [ctest options...]: runs the tests (each has its own
# TIMEOUT) and keeps the counts; leaves the names of failed tests in
# step_failures.
ctest_step() {
  local label=$1 dir=$2
  shift 2
  local log=$dir/Testing/run-tests.log
  mkdir -p "$dir/Testing"
  step_failures=()
  local ok=1
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" "$@" 2>&1 | tee "$log" || ok=0
  # "100% tests passed, 0 tests failed out of 276"
  local line total=0 bad=0
  line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -1 || true)
  if [ -n "$line" ]; then
    total=${line##* }
    bad=$(sed -E 's/.* ([0-9]+) tests? failed.*/\1/' <<<"$line")
  fi
  step_total=$total step_bad=$bad
  if [ "$ok" -eq 0 ]; then
    local list=$dir/Testing/Temporary/LastTestsFailed.log
    [ -f "$list" ] && mapfile -t step_failures < <(sed 's/^[0-9]*://' "$list")
    [ ${#step_failures[@]} -gt 0 ] || step_failures=("(ctest itself failed; see above)")
    return 1
  fi
}

count() { # label
  passed=$((passed + step_total - step_bad))
  failed=$((failed + step_bad))
  if [ "$step_bad" -eq 0 ] && [ ${#step_failures[@]} -eq 0 ]; then
    summary+=("$1: $step_total passed")
  else
    summary+=("$1: $((step_total - step_bad)) passed, FAILED: ${step_failures[*]}")
    status=1
  fi
}

# Both stubs first: each build's velk carries the other build's stub.
echo "== stubs =="
velmora_build_stubs_and_tools build/linux build/windows

echo "== native =="
velmora_build build/linux
ctest_step native build/linux || true
count native

echo "== package =="
# The .deb is unpacked into a scratch folder, never installed: its velk
# must run and its man page must render.
scratch=$(mktemp -d)
if (cd build/linux && cpack -G DEB >/dev/null) &&
   dpkg-deb -x build/linux/velmora_*_amd64.deb "$scratch" &&
   "$scratch/usr/bin/velk" --version &&
   [ -f "$scratch/usr/lib/velmora/velk-sfx" ] && [ -f "$scratch/usr/lib/velmora/velk-sfx.exe" ] &&
   MANWIDTH=80 man -l "$scratch/usr/share/man/man1/velk.1" >/dev/null; then
  summary+=("package: the .deb unpacks, its velk runs, its man page renders")
else
  summary+=("package: FAILED")
  status=1
fi
rm -rf "$scratch"

echo "== native, sanitizers =="
velmora_configure build/sanitize -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=ON \
  -DVELMORA_SFX_WINDOWS="$top/build/windows/src/app/velk-sfx.exe"
velmora_build build/sanitize
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
ctest_step sanitizers build/sanitize || true
unset ASAN_OPTIONS UBSAN_OPTIONS
count sanitizers

echo "== native, thread sanitizer =="
# The reader's threaded paths (blocks decoded side by side, the decoders'
# own workers): only the tests that run them, so the step stays short.
velmora_configure build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS=-fsanitize=thread \
  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread
velmora_build build/tsan test_velk test_pelamir
export TSAN_OPTIONS=halt_on_error=1
ctest_step "thread sanitizer" build/tsan \
  -R '^test_velk\.(read_ahead|decoding|archive|block_map)\.|^test_pelamir\.pelamir_(threads|block_map)\.' || true
unset TSAN_OPTIONS
count "thread sanitizer"

echo "== windows (wine) =="
velmora_build build/windows
# Wine has been seen, rarely, to leave a test spinning after it ran a console
# program (the test's process loops in Wine's file lookup and stalls the
# other tests' processes until it times out); a test that fails there gets
# one more run, and the run says so.
recovered=()   # failed the first run, passed the second
if ! ctest_step windows build/windows; then
  first=("${step_failures[@]}")
  first_total=$step_total
  echo "== windows (wine), second run of: ${first[*]} =="
  ctest_step windows build/windows --rerun-failed || true
  # The others passed the first time: the second run counts only failures.
  step_total=$first_total
  for t in "${first[@]}"; do
    [[ " ${step_failures[*]} " == *" $t "* ]] || recovered+=("$t")
  done
  [ ${#recovered[@]} -eq 0 ] || echo "${#recovered[@]} Wine test(s) needed a second run: ${recovered[*]}"
fi
count windows
if [ ${#recovered[@]} -gt 0 ]; then
  summary+=("windows: ${#recovered[@]} Wine test(s) needed a second run: ${recovered[*]}")
fi

echo "== fuzz targets (libFuzzer, 20 s each) =="
fuzz_log=$top/build/fuzz-run.log
mkdir -p build
step_failures=()
fuzz/run.sh -b build/fuzz -t 20 -j "$jobs" 2>&1 | tee "$fuzz_log" || step_failures=("see above")
line=$(grep -E '^fuzz: [0-9]+ passed, [0-9]+ failed' "$fuzz_log" | tail -1 || true)
step_bad=$(sed -E 's/.* ([0-9]+) failed/\1/' <<<"${line:-fuzz: 0 passed, 0 failed}")
step_total=$(( $(sed -E 's/^fuzz: ([0-9]+) passed.*/\1/' <<<"${line:-fuzz: 0 passed}") + step_bad ))
count fuzz

echo "== summary =="
for s in "${summary[@]}"; do echo "$s"; done
echo "all: $passed passed, $failed failed"
if [ "$status" -ne 0 ]; then
  echo "some tests failed" >&2
fi
exit "$status"
