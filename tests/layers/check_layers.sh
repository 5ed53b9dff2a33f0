#!/usr/bin/env bash
# The layering rules that the compiler cannot see, checked on the sources.
# Every library exports the whole src/ as its include root, so the compiler
# lets any file include any layer; these rules are what keeps them apart:
#  - each layer includes only the layers below it (the table below);
#  - nothing above src/io includes an OS header, except a platform file
#    (*_posix.cpp, *_win32.cpp) and the *_internal.h of one;
#  - a folder's internal headers (*_internal.h, detail/) are included only
#    from that folder (and its subfolders), or from its mirror under tests/;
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

# The layers, each a folder, and the layers each may include besides its
# own; this mirrors what each library links (src/CMakeLists.txt). The
# codecs sit side by side: none includes another. Each codec's encoding half
# is a layer of its own (its encoder/ folder) above its decoder: the stub's
# side (the decoders, format/velk and app) may not include it, only the
# writer and the tool. format/ itself holds the format family's error
# classes, shared by the two formats.
codecs="algorithm algorithm/crypto algorithm/kolvane algorithm/pelamir"
encoders="algorithm/encoder algorithm/crypto/encoder algorithm/kolvane/encoder algorithm/pelamir/encoder"
declare -A may_include=(
  [un]=""
  [any]="un"
  [stream]="un any"
  [io]="un any stream"
  [algorithm]="un any stream"
  [algorithm/encoder]="un any stream algorithm"
  [algorithm/crypto]="un any stream algorithm"
  [algorithm/crypto/encoder]="un any stream algorithm algorithm/crypto"
  [algorithm/kolvane]="un any stream algorithm"
  [algorithm/kolvane/encoder]="un any stream algorithm algorithm/encoder algorithm/kolvane"
  [algorithm/pelamir]="un any stream algorithm"
  [algorithm/pelamir/encoder]="un any stream algorithm algorithm/encoder algorithm/pelamir"
  [format]="un any"
  [format/executable]="un any stream io format"
  [format/velk]="un any stream io $codecs format"
  [format/velk/writer]="un any stream io $codecs $encoders format format/velk"
  [app]="un any stream io $codecs format format/executable format/velk"
  [tools/velk]="un any stream io $codecs $encoders format format/executable format/velk format/velk/writer"
)
# The layer of a path from the top: its deepest layer folder.
layer=
layer_of() {
  local p=$1
  layer=
  case "$p" in
    tools/velk/*) layer=tools/velk; return ;;
    src/*) p=${p#src/} ;;
    *) return ;;
  esac
  while [[ $p == */* ]]; do
    p=${p%/*}
    if [ -n "${may_include[$p]+set}" ]; then
      layer=$p
      return
    fi
  done
}

# Quoted includes: the compiler looks in the includer's folder first, then
# in src/.
sources() { find src tools/velk -type f \( -name '*.h' -o -name '*.cpp' \) | sort; }
# "LINE:HEADER" for each include of FILE between OPEN and CLOSE.
includes() {
  grep -nE "^[[:space:]]*#[[:space:]]*include[[:space:]]*$1[^$2]+$2" "$3" |
    sed -E "s/^([0-9]+):[^$1]*$1([^$2]+)$2.*/\\1:\\2/"
}
while IFS= read -r file; do
  layer_of "$file"
  own=$layer
  [ -n "$own" ] || continue
  dir=${file%/*}
  while IFS=: read -r line header; do
    if [ -e "$dir/$header" ]; then
      target=$dir/$header
    else
      target=src/$header
    fi
    case "$target" in
      *..*) target=$(realpath -m --relative-to=. "$target") ;;
    esac
    layer_of "$target"
    if [ -z "$layer" ]; then
      fail "$file:$line includes \"$header\", which is in no layer"
    elif [ "$layer" != "$own" ] && [[ " ${may_include[$own]} " != *" $layer "* ]]; then
      allowed=${may_include[$own]}
      allowed=${allowed// /, }
      fail "$file:$line includes \"$header\": $own may include ${allowed:-no other layer}, not $layer"
    fi
  done < <(includes '"' '"' "$file")
done < <(sources)

# OS headers. The C++ library (<vector>, <cstdio>), the C library's own
# headers, the compiler's intrinsics and the libraries the build depends on
# are not the system's; anything else with a suffix or a folder is. The
# POSIX <signal.h> counts as the system's: <csignal> is the C++ one.
not_os='^(assert|ctype|errno|fenv|float|inttypes|iso646|limits|locale|math|setjmp|stdalign|stdarg|stdbool|stddef|stdint|stdio|stdlib|string|time|uchar|wchar|wctype)\.h$|^[a-z0-9]*intrin\.h$|^cpuid\.h$|^divsufsort\.h$'
while IFS= read -r file; do
  case "$file" in
    src/un/* | src/any/* | src/stream/* | src/io/*) continue ;;
    *_posix.cpp | *_win32.cpp) continue ;;
    *_internal.h)
      stem=${file%_internal.h}
      if [ -e "${stem}_posix.cpp" ] || [ -e "${stem}_win32.cpp" ]; then continue; fi ;;
  esac
  while IFS=: read -r line header; do
    case "$header" in
      */* | *.*) ;;
      *) continue ;;
    esac
    if ! grep -qE "$not_os" <<<"$header"; then
      fail "$file:$line includes <$header>, an OS header above src/io outside a platform file"
    fi
  done < <(includes '<' '>' "$file")
done < <(sources)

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
