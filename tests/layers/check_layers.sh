#!/usr/bin/env bash
# The layering rules that the compiler cannot see, checked on the sources:
#  - a folder's internal headers (*_internal.h, detail/) are included only
#    from that folder (and its subfolders), or from its mirror under tests/;
#  - the stream layer includes nothing from io;
#  - the velk tool touches files only through io: no std::filesystem,
#    fopen or fstream there, and it links no app library.
# Usage: check_layers.sh SOURCE_DIR
set -u
top=${1:?source folder}
cd "$top" || exit 2
failures=0
fail() {
  echo "layering: $*" >&2
  failures=$((failures + 1))
}

# Internal headers: "x/y/name_internal.h" or "x/y/detail/name.h" belong to
# src/x/y; includers must live in src/x/y, below it, or in tests/x/y. The
# fuzz targets and the benchmarks drive inner stages on purpose.
while IFS=: read -r file _ include; do
  header=$(sed -E 's/.*#include "([^"]+)".*/\1/' <<<"$include")
  owner=$(dirname "$header")
  owner=${owner%/detail}
  dir=$(dirname "$file")
  case "$dir/" in
    "src/$owner/"* | "tests/$owner/"*) ;;
    *) fail "$file includes $header, internal to src/$owner" ;;
  esac
done < <(grep -rnE '#include "[^"]*(_internal\.h|/detail/[^"]*)"' src tools tests 2>/dev/null)

# Stream is below io.
if grep -rnE '#include "io/' src/stream; then
  fail "src/stream includes io"
fi

# The tool on io.
if grep -rnE 'std::filesystem|<filesystem>|fopen|<fstream>|std::[io]?fstream' tools/velk; then
  fail "tools/velk reaches files without io"
fi
if grep -nE 'velmora_app' tools/velk/CMakeLists.txt; then
  fail "tools/velk links the app library"
fi

if [ "$failures" -ne 0 ]; then
  echo "layering: $failures rule(s) broken" >&2
  exit 1
fi
echo "layering: all rules hold"
