#!/usr/bin/env bash
# The main job on the bundled example: builds both self-extractor stubs and
# the velk tool, packs examples/ into a Linux self-extractor (and a Windows
# one beside it), runs the Linux one quietly in a fresh folder and shows what
# it extracted.
# Usage: ./run-example.sh   (build folders go to ./build, output to ./build/example)
set -euo pipefail
cd "$(dirname "$0")"
top=$PWD
# shellcheck source=scripts/packages.sh
source scripts/packages.sh
velmora_require_packages "$VELMORA_EXAMPLE_PACKAGES"
source scripts/build.sh

velmora_build_stubs_and_tools build/linux build/windows
velk=$top/build/linux/tools/velk/velk

out=$top/build/example
rm -rf "$out"
mkdir -p "$out/extracted"

echo "== packing examples/ =="
"$velk" sfx --target=linux -f "$out/example-sfx" examples
"$velk" sfx --target=windows -f -q "$out/example-sfx.exe" examples
ls -l "$out/example-sfx" "$out/example-sfx.exe"
"$velk" list "$out/example-sfx"

echo "== running the self-extractor quietly in a fresh folder =="
(cd "$out/extracted" && "$out/example-sfx" -q)
echo "exit code: $?"

echo "== what it extracted =="
(cd "$out/extracted" && find . -mindepth 1 | LC_ALL=C sort | while read -r f; do
  if [ -d "$f" ]; then echo "$f/"; else printf '%s  (%s bytes)\n' "$f" "$(stat -c %s "$f")"; fi
done)
diff -r examples "$out/extracted/examples" && echo "identical to examples/"
