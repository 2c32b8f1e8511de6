#!/usr/bin/env bash
# Builds the library, the tools and the tests, and runs every test.
#   scripts/test.sh              regular build in build/, plus the Windows
#                                DLL cross-built in build-windows/ and
#                                tested under Wine
#   scripts/test.sh --linux-only regular build only
#   scripts/test.sh --sanitize   AddressSanitizer + UBSan build in
#                                build-asan/ (Linux only)
set -euo pipefail
cd "$(dirname "$0")/.."

build=build
# Warnings are errors here, though not in a user's default build.
flags=(-DQORCAT_WERROR=ON)
windows=1
case "${1:-}" in
  --sanitize)
    build=build-asan
    windows=0
    flags+=(-DQORCAT_SANITIZE=ON -DQORCAT_BUILD_BENCH=OFF
           -DCMAKE_BUILD_TYPE=Debug) ;;
  --linux-only) windows=0 ;;
  "") ;;
  *) echo "usage: scripts/test.sh [--linux-only | --sanitize]" >&2; exit 64 ;;
esac

if [ $windows -eq 1 ]; then
  scripts/install-deps.sh --windows
  cmake -S . -B build-windows -DQORCAT_WERROR=ON \
    -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/i686-w64-mingw32.cmake
  cmake --build build-windows -j"$(nproc)"
  # The Windows package, QorCatSSL-<version>-win32.zip, checked by the
  # WindowsZipPackage test.
  (cd build-windows && cpack -G ZIP)
  # The Linux build runs the Windows tests under Wine against its own host
  # simulator.
  flags+=(-DQORCAT_WINDOWS_BUILD_DIR="$PWD/build-windows")
else
  scripts/install-deps.sh
fi
cmake -S . -B "$build" "${flags[@]}"
cmake --build "$build" -j"$(nproc)"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
