#!/usr/bin/env bash
# Builds the Release configuration, warnings as errors, the way packagers
# and integrators build it first: with GCC (build-release-gcc/), with clang
# (build-release-clang/) and cross-built for 32-bit and x64 Windows
# (build-release-windows/, build-release-windows-x64/). Builds only;
# scripts/test.sh runs the tests.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --windows
scripts/install-deps.sh --fuzz
release=(-DCMAKE_BUILD_TYPE=Release -DQORCAT_WERROR=ON)

CC=gcc CXX=g++ cmake -S . -B build-release-gcc "${release[@]}"
cmake --build build-release-gcc -j"$(nproc)"
CC=clang CXX=clang++ cmake -S . -B build-release-clang "${release[@]}"
cmake --build build-release-clang -j"$(nproc)"
cmake -S . -B build-release-windows "${release[@]}" \
  -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/i686-w64-mingw32.cmake
cmake --build build-release-windows -j"$(nproc)"
cmake -S . -B build-release-windows-x64 "${release[@]}" \
  -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/x86_64-w64-mingw32.cmake
cmake --build build-release-windows-x64 -j"$(nproc)"
