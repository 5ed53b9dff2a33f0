#!/usr/bin/env bash
# Runs the fuzz targets with libFuzzer, several at once, and reports for each
# the executions per second, the coverage and the findings.
#
# Usage: fuzz/run.sh [-t SECONDS] [-j JOBS] [-b BUILD] [--keep] [TARGET...]
#   -t SECONDS  how long each target runs (default 60)
#   -j JOBS     how many targets run at once (default 4)
#   -b BUILD    the clang build folder (default build/fuzz; configured and
#               built here)
#   --keep      afterwards, replace fuzz/corpus/NAME by the fewest inputs of
#               it and of the run's corpus that reach every edge they reach
#   TARGET      names without "fuzz_" (default: every target)
#
# Each target starts from its seeds (made by fuzz_seeds), the kept corpus
# and the regression inputs; its working corpus stays in BUILD/corpus/NAME
# between runs. Findings of the last run (crash-*, leak-*, timeout-*,
# oom-*) land in BUILD/findings/NAME/ and make the exit status 1; keep each
# one under fuzz/regressions/NAME/ once it is fixed, where the test suite
# replays it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$here")
seconds=60
jobs=4
build=$top/build/fuzz
keep=0
targets=()
while [ $# -gt 0 ]; do
  case $1 in
    -t) seconds=$2; shift 2 ;;
    -j) jobs=$2; shift 2 ;;
    -b) build=$(realpath -m "$2"); shift 2 ;;
    --keep) keep=1; shift ;;
    -h|--help) sed -n '2,19p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) targets+=("$1"); shift ;;
  esac
done

mkdir -p "$build"
if [ ! -f "$build/build.ninja" ]; then
  CC=clang-14 CXX=clang++-14 cmake -S "$top" -B "$build" -G Ninja -DVELMORA_FUZZ=ON -DVELMORA_TESTS=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g" >"$build/configure.log" 2>&1 || { cat "$build/configure.log" >&2; exit 1; }
fi
cmake --build "$build" --target velmora_fuzz -j "$(nproc)" >"$build/build.log" 2>&1 || { tail -40 "$build/build.log" >&2; exit 1; }

if [ ${#targets[@]} -eq 0 ]; then
  for f in "$here"/targets/*.cpp; do targets+=("$(basename "$f" .cpp)"); done
fi

# The longest input each target is given.
max_len() {
  case $1 in
    extract|writer_round_trip) echo 16384 ;;
    *) echo 8192 ;;
  esac
}

run_one() { # name
  local name=$1
  local exe=$build/fuzz/fuzz_$name
  rm -rf "$build/findings/$name"
  mkdir -p "$build/corpus/$name" "$build/findings/$name" "$build/logs"
  rm -rf "$build/seeds/$name"
  "$build/fuzz/fuzz_seeds" "$name" "$build/seeds/$name" >/dev/null
  local dirs=("$build/corpus/$name" "$build/seeds/$name")
  [ -d "$here/corpus/$name" ] && dirs+=("$here/corpus/$name")
  [ -d "$here/regressions/$name" ] && dirs+=("$here/regressions/$name")
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="$(max_len "$name")" \
    -dict="$here/velk.dict" -print_final_stats=1 -artifact_prefix="$build/findings/$name/" \
    "${dirs[@]}" >"$build/logs/$name.log" 2>&1 || true
}

notes=()
running=0
for name in "${targets[@]}"; do
  if [ ! -x "$build/fuzz/fuzz_$name" ]; then
    echo "no fuzz target $name" >&2
    exit 2
  fi
  run_one "$name" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n
    running=$((running - 1))
  fi
done
wait

status=0
failed=0
printf '%-20s %10s %12s %8s %8s %s\n' target exec/s runs cov ft findings
for name in "${targets[@]}"; do
  log=$build/logs/$name.log
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  cov=$( (grep -o 'cov: [0-9]*' "$log" || true) | tail -1 | cut -d' ' -f2)
  ft=$( (grep -o 'ft: [0-9]*' "$log" || true) | tail -1 | cut -d' ' -f2)
  found=$(find "$build/findings/$name" -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
  if grep -q -E '^==[0-9]+==ERROR|^SUMMARY: |fuzz target fault' "$log" && [ "$found" -eq 0 ]; then found=1; fi
  printf '%-20s %10s %12s %8s %8s %s\n' "$name" "${rate:-?}" "${runs:-?}" "${cov:-?}" "${ft:-?}" "$found"
  if [ "$found" -ne 0 ]; then
    status=1
    failed=$((failed + 1))
    notes+=("$name: see $log and $build/findings/$name/")
  fi
done
for n in "${notes[@]}"; do echo "$n" >&2; done
echo "fuzz: $(( ${#targets[@]} - failed )) passed, $failed failed"

if [ "$keep" -eq 1 ]; then
  for name in "${targets[@]}"; do
    fresh=$build/merge/$name
    rm -rf "$fresh"
    mkdir -p "$fresh" "$here/corpus/$name"
    # The fewest inputs that reach every edge reached: a small corpus to keep.
    if "$build/fuzz/fuzz_$name" -set_cover_merge=1 -use_counters=0 -max_len="$(max_len "$name")" \
         -timeout=10 -rss_limit_mb=2048 \
         "$fresh" "$here/corpus/$name" "$build/corpus/$name" >"$build/logs/$name.merge.log" 2>&1; then
      rm -rf "$here/corpus/$name"
      mv "$fresh" "$here/corpus/$name"
      echo "kept $name: $(find "$here/corpus/$name" -type f | wc -l) inputs, $(cat "$here/corpus/$name"/* 2>/dev/null | wc -c) bytes"
    else
      echo "merging $name failed; see $build/logs/$name.merge.log" >&2
      status=1
    fi
  done
fi
exit "$status"
