#!/usr/bin/env bash
# Whole-process comparison: velk create, velk extract and the self-extractor
# against bzip2, lbzip2 and 7-Zip (PPMd at method 0's order and memory, and
# its default LZMA2) on the benchmark corpus (its four files concatenated),
# at 1, 2, 4, 8 and all processors. Prints markdown tables (bench/compare.py
# says what the columns are).
# Usage: bench/compare.sh [BUILD_DIR]   (default build/compare)
#   RUNS=N             rounds per table (default 5)
#   VELK_BASELINE=BIN  another velk (an older build) for the one-thread rows
# Needs Debian's bzip2, lbzip2 and 7zip (installed here when run as root).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$top/build/compare}")

missing=()
for tool in bzip2 lbzip2 7zz; do command -v "$tool" >/dev/null || missing+=("$tool"); done
[[ -x /usr/bin/time ]] || missing+=(time)
if ((${#missing[@]})); then
  if [[ $(id -u) == 0 ]]; then
    apt-get install -y -q bzip2 lbzip2 7zip time >/dev/null
  else
    echo "compare.sh needs: sudo apt-get install bzip2 lbzip2 7zip time (missing: ${missing[*]})" >&2
    exit 1
  fi
fi

cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS=OFF >/dev/null
cmake --build "$build" --target velk velk-sfx --parallel "${JOBS:-8}" >/dev/null
"$top/bench/make-corpus.sh" "$build/corpus" >/dev/null
cat "$build/corpus/"{source.txt,docs.txt,x86.bin,tree.tar} > "$build/corpus/all.bin"
mkdir -p "$build/work"
python3 "$top/bench/compare.py" "$build/tools/velk/velk" "$build/src/app/velk-sfx" "$build/corpus" "$build/work"
