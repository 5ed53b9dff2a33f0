# The Debian packages the project's commands need, and how they get them.
VELMORA_BUILD_PACKAGES="g++ cmake ninja-build libgtest-dev libgmock-dev libdivsufsort-dev"
# (icoutils: wrestool, which the tests use to read a Windows self-extractor's resources independently.)
VELMORA_WINDOWS_PACKAGES="g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev wine wine64 xvfb xauth x11-apps imagemagick icoutils"
# clang with its sanitizer and libFuzzer runtimes, for the fuzz targets.
VELMORA_FUZZ_PACKAGES="clang-14 libclang-rt-14-dev"
VELMORA_TEST_PACKAGES="$VELMORA_BUILD_PACKAGES $VELMORA_WINDOWS_PACKAGES $VELMORA_FUZZ_PACKAGES"
VELMORA_EXAMPLE_PACKAGES="$VELMORA_BUILD_PACKAGES g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev"

# Installs the missing packages when run as root; otherwise names them and
# the command that installs them, and stops.
velmora_require_packages() {
  local missing=()
  local p
  for p in $1; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq "${missing[@]}" >/dev/null
  else
    echo "missing Debian packages: ${missing[*]}" >&2
    echo "install them with: sudo apt-get install ${missing[*]}" >&2
    exit 1
  fi
}
