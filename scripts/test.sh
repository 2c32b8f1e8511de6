#!/usr/bin/env bash
# Builds the library, the tools and the tests, and runs every test.
#   scripts/test.sh              regular build in build/, plus the Windows
#                                DLLs cross-built in build-windows/ (32-bit)
#                                and build-windows-x64/ (x64) and tested
#                                under Wine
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
  # The x64 DLL first: the 32-bit build's package holds both.
  cmake -S . -B build-windows-x64 -DQORCAT_WERROR=ON \
    -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/x86_64-w64-mingw32.cmake
  cmake --build build-windows-x64 -j"$(nproc)"
  cmake -S . -B build-windows -DQORCAT_WERROR=ON \
    -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/i686-w64-mingw32.cmake \
    -DQORCAT_PACKAGE_X64_BUILD_DIR="$PWD/build-windows-x64"
  cmake --build build-windows -j"$(nproc)"
  # The Windows package, QorCatSSL-<version>-windows.zip (x86/ and x64/),
  # checked by the WindowsZipPackage test.
  (cd build-windows && cpack -G ZIP)
  # The Linux build runs the Windows tests under Wine (wine64 for x64)
  # against its own host simulator.
  # QORCAT_WINE_X64_FULL=OFF in the environment keeps the x64 build's Wine
  # tests to its DLL tables, the suite and the wire comparison.
  flags+=(-DQORCAT_WINDOWS_BUILD_DIR="$PWD/build-windows"
          -DQORCAT_WINDOWS_X64_BUILD_DIR="$PWD/build-windows-x64"
          -DQORCAT_WINE_X64_FULL="${QORCAT_WINE_X64_FULL:-ON}")
else
  scripts/install-deps.sh
fi
cmake -S . -B "$build" "${flags[@]}"
cmake --build "$build" -j"$(nproc)"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
