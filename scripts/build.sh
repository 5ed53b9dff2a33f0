# Shared build steps of run-tests.sh and run-example.sh.
#
# velk carries both stubs: the native build embeds the Windows stub and the
# Windows build embeds the Linux one, so each build's stub is made first and
# handed to the other build before the tools are built.

velmora_jobs=${VELMORA_JOBS:-$(nproc)}

velmora_configure() { # dir, cmake args...
  local dir=$1; shift
  cmake -S "$top" -B "$dir" -G Ninja "$@" >/dev/null
}

velmora_build() { # dir, [targets...]
  local dir=$1; shift
  if [ $# -gt 0 ]; then
    cmake --build "$dir" -j "$velmora_jobs" --target "$@"
  else
    cmake --build "$dir" -j "$velmora_jobs"
  fi
}

# velmora_build_stubs_and_tools NATIVE_DIR WINDOWS_DIR: both stubs, then velk
# in the native build with the Windows stub inside.
velmora_build_stubs_and_tools() {
  local native=$1 windows=$2
  velmora_configure "$native" -DCMAKE_BUILD_TYPE=RelWithDebInfo
  velmora_configure "$windows" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release
  velmora_build "$native" velk-sfx
  velmora_build "$windows" velk-sfx
  velmora_configure "$native" -DVELMORA_SFX_WINDOWS="$top/$windows/src/app/velk-sfx.exe"
  velmora_configure "$windows" -DVELMORA_SFX_LINUX="$top/$native/src/app/velk-sfx"
  velmora_build "$native" velk
}
