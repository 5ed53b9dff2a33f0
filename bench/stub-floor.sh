#!/usr/bin/env bash
# What a stub costs before any of our code: builds the stubs for size, then
# the smallest programs that link what every stub must (the C library's
# static start-up; a worker thread; one C++ exception thrown and caught)
# with the stubs' own link options, and prints the stubs' sizes beside
# those floors and the targets.
# Usage: bench/stub-floor.sh [BUILD_DIR]   (default build/stub-floor)
# The Windows half runs only where mingw-w64's compiler is installed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$top/build/stub-floor}")
mkdir -p "$build/floor"
cd "$build/floor"

# One thread started and joined, one exception thrown and caught: the
# decoder's workers and the error model need both.
cat > floor.cpp <<'EOF'
#include <exception>
#include <pthread.h>
struct failure : std::exception {};
static void* work(void* p) { return p; }
int main(int argc, char**) {
    pthread_t t;
    if (pthread_create(&t, nullptr, work, nullptr) == 0) pthread_join(t, nullptr);
    try {
        if (argc > 9) throw failure();
    } catch (const std::exception&) {
        return 2;
    }
    return 0;
}
EOF
printf 'int main(void) { return 0; }\n' > empty.c

size_of() { stat -c %s "$1"; }
grouped() { echo "$1" | sed ':a;s/\B[0-9]\{3\}\>/,&/;ta'; }
row() { printf '| %s | %s |\n' "$1" "$(grouped "$2")"; }
linux_link=(-Os -static -s -Wl,--gc-sections -Wl,-z,noseparate-code)

cmake -S "$top" -B "$build/linux" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_TESTS=OFF >/dev/null
cmake --build "$build/linux" --target velk-sfx >/dev/null
gcc "${linux_link[@]}" empty.c -o empty
g++ "${linux_link[@]}" floor.cpp -o floor -pthread

linux_stub=$(size_of "$build/linux/src/app/velk-sfx")
linux_floor=$(size_of floor)
echo "Linux x86-64, static (bytes):"
echo
echo "| program | bytes |"
echo "|---|---:|"
row "an empty C program" "$(size_of empty)"
row "one thread and one exception in C++" "$linux_floor"
row "the stub" "$linux_stub"
row "the stub above that floor" $((linux_stub - linux_floor))
row "room above that floor under 900 KB, read as 921,600 bytes" $((921600 - linux_floor))
echo
python3 "$top/bench/stub_map.py" "$build/linux/src/app/velk-sfx.map" 12

if command -v x86_64-w64-mingw32-g++-posix >/dev/null; then
    cmake -S "$top" -B "$build/windows" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS=OFF >/dev/null
    cmake --build "$build/windows" --target velk-sfx >/dev/null
    windows_stub=$(size_of "$build/windows/src/app/velk-sfx.exe")
    ours_windows=$(python3 "$top/bench/stub_map.py" --ours "$build/windows/src/app/velk-sfx.map")
    echo
    echo "Windows x86-64: the stub has $(grouped "$windows_stub") bytes; 200 KB, read as 204,800 bytes,"
    echo "would leave our code about $(grouped $((204800 - (windows_stub - ours_windows)))) bytes."
    echo "Its runtime is small (the stub's own stand-ins replace the C++ runtime's"
    echo "thread emulation); what the target asks is of our own code, $(grouped "$ours_windows") bytes today:"
    echo
    python3 "$top/bench/stub_map.py" "$build/windows/src/app/velk-sfx.map" 12
fi
