#!/usr/bin/env bash
# check_layers.sh must see what the compiler lets through: each case puts
# one forbidden include at the top of a file in a copy of the sources, and
# the check must fail naming every one of them, while the copy untouched
# passes.
# Usage: check_layers_test.sh SOURCE_DIR
set -u
top=$(cd "${1:?source folder}" && pwd) || exit 2
check=$top/tests/layers/check_layers.sh
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp -r "$top/src" "$top/tools" "$top/tests" "$scratch/" || exit 2
cd "$scratch" || exit 2

if ! bash "$check" . >/dev/null 2>"$scratch/clean.log"; then
  echo "the untouched copy breaks a rule:" >&2
  cat "$scratch/clean.log" >&2
  exit 1
fi

# file | line put first | what the check must say
cases='
src/algorithm/crc32.cpp|#include "format/velk/constants.h"|src/algorithm/crc32.cpp:1 includes "format/velk/constants.h": algorithm may include un, any, stream, not format/velk
src/io/path.cpp|#include "app/outcome.h"|src/io/path.cpp:1 includes "app/outcome.h": io may include un, any, stream, not app
src/un/exception.cpp|#include "any/string.h"|src/un/exception.cpp:1 includes "any/string.h": un may include no other layer, not any
src/stream/array_output.cpp|#include "../io/path.h"|src/stream/array_output.cpp:1 includes "../io/path.h": stream may include un, any, not io
src/algorithm/kolvane/decompressor.cpp|#include "algorithm/pelamir/threads.h"|src/algorithm/kolvane/decompressor.cpp:1 includes "algorithm/pelamir/threads.h": algorithm/kolvane may include un, any, stream, algorithm, not algorithm/pelamir
src/algorithm/kolvane/decompressor_loop.cpp|#include "algorithm/encoder/range_encoder.h"|src/algorithm/kolvane/decompressor_loop.cpp:1 includes "algorithm/encoder/range_encoder.h": algorithm/kolvane may include un, any, stream, algorithm, not algorithm/encoder
src/app/caption.cpp|#include "algorithm/pelamir/encoder/compressor.h"|src/app/caption.cpp:1 includes "algorithm/pelamir/encoder/compressor.h": app may include un, any, stream, io, algorithm, algorithm/crypto, algorithm/kolvane, algorithm/pelamir, format, format/executable, format/velk, not algorithm/pelamir/encoder
src/format/velk/tree.cpp|#include "format/executable/image.h"|not format/executable
src/format/velk/listing.cpp|#include "format/velk/writer/codec.h"|not format/velk/writer
src/app/extraction.cpp|#include "format/velk/writer/codec.h"|src/app/extraction.cpp:1 includes "format/velk/writer/codec.h"
tools/velk/main.cpp|#include "app/outcome.h"|tools/velk/main.cpp:1 includes "app/outcome.h"
tools/velk/tool.cpp|#include "../../tests/support/bytes.h"|tools/velk/tool.cpp:1 includes "../../tests/support/bytes.h", which is in no layer
src/format/velk/archive.cpp|#include <unistd.h>|src/format/velk/archive.cpp:1 includes <unistd.h>, an OS header above src/io outside a platform file
src/app/program.cpp|#include <windows.h>|src/app/program.cpp:1 includes <windows.h>, an OS header
tools/velk/console.h|#include <sys/ioctl.h>|tools/velk/console.h:1 includes <sys/ioctl.h>, an OS header
'
count=0
while IFS='|' read -r file line _; do
  [ -n "$file" ] || continue
  [ -e "$file" ] || { echo "no $file to put an include into" >&2; exit 1; }
  sed -i "1i $line" "$file"
  count=$((count + 1))
done <<<"$cases"

bash "$check" . >/dev/null 2>"$scratch/broken.log"
status=$?
failed=0
if [ "$status" -ne 1 ]; then
  echo "the check exited $status, not 1" >&2
  failed=1
fi
while IFS='|' read -r file _ said; do
  [ -n "$file" ] || continue
  if ! grep -qF -- "$said" "$scratch/broken.log"; then
    echo "not reported: $said" >&2
    failed=1
  fi
done <<<"$cases"
if ! grep -qx "layering: $count rule(s) broken" "$scratch/broken.log"; then
  echo "expected $count broken rules" >&2
  failed=1
fi
if [ "$failed" -ne 0 ]; then
  echo "the check said:" >&2
  cat "$scratch/broken.log" >&2
  exit 1
fi
echo "the check names all $count upward includes and OS headers"
