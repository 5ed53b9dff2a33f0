#!/usr/bin/env bash
# Whole-process comparison: the self-extractor, velk extract and velk create
# against bzip2, lbzip2, 7-Zip's LZMA2 and xz (with tar for the tree), at 1,
# 2, 4 and 8 processors (each command pinned with taskset to the same ones),
# on three inputs:
#   the corpus       bench/make-corpus.sh's four files in one (28.8 MB)
#   four copies      of the corpus, in one file (115 MB)
#   the tree         copies of /usr/share/cmake-3.25 and /usr/include/c++/12
#                    (3,927 files, 19.5 MB; both come with this
#                    project's build dependencies, so every build machine
#                    makes the same tree)
# plus one file of the tree against the whole tree. Prints Markdown tables
# (bench/compare.py says what a cell is) and writes them to
# BUILD_DIR/compare.md. The full run takes about 40 minutes, --quick (4
# processors, 3 rounds) a few.
# Usage: bench/compare.sh [--quick] [BUILD_DIR]   (default build/compare)
#   RUNS=N            rounds per column when extracting (default 5, 3 with
#                     --quick); PACK_RUNS=N when packing (default 3)
#   CPUS=LIST         the processors to pin to (default: the last 8 usable)
#   VELK_BASELINE=BIN another velk (an older build): rows for it
#   JOBS=N            build parallelism (default 4)
# Needs Debian's bzip2, lbzip2, 7zip, xz-utils and time (installed here when
# run as root).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
quick=0
if [[ ${1:-} == --quick ]]; then
  quick=1
  shift
fi
build=$(realpath -m "${1:-$top/build/compare}")

missing=()
for tool in bzip2 lbzip2 7zz xz taskset; do command -v "$tool" >/dev/null || missing+=("$tool"); done
[[ -x /usr/bin/time ]] || missing+=(time)
if ((${#missing[@]})); then
  if [[ $(id -u) == 0 ]]; then
    apt-get install -y -q bzip2 lbzip2 7zip xz-utils time util-linux >/dev/null
  else
    echo "compare.sh needs: sudo apt-get install bzip2 lbzip2 7zip xz-utils time (missing: ${missing[*]})" >&2
    exit 1
  fi
fi

cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS=OFF >/dev/null
cmake --build "$build" --target velk velk-sfx --parallel "${JOBS:-4}" >/dev/null

work=$build/work
mkdir -p "$work"
"$top/bench/make-corpus.sh" "$build/corpus" >/dev/null
cat "$build/corpus/"{source.txt,docs.txt,x86.bin,tree.tar} > "$work/corpus.bin"
cat "$work/corpus.bin" "$work/corpus.bin" "$work/corpus.bin" "$work/corpus.bin" > "$work/four.bin"
rm -rf "$work/tree"
mkdir -p "$work/tree"
cp -r /usr/share/cmake-3.25 "$work/tree/cmake"
cp -r /usr/include/c++/12 "$work/tree/c++"
# Fixed times, so that every run archives the same metadata.
find "$work/tree" -exec touch -h -d '2000-01-01 00:00Z' {} +

COMMIT=$(git -C "$top" rev-parse --short HEAD 2>/dev/null || true) QUICK=$quick \
  python3 "$top/bench/compare.py" "$build/tools/velk/velk" "$work" "$build/compare.md"
