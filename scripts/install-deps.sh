#!/usr/bin/env bash
# Installs the Debian packages the build needs, where they are missing.
#   scripts/install-deps.sh            the Linux build
#   scripts/install-deps.sh --windows  also the Windows cross build and Wine
#   scripts/install-deps.sh --fuzz     also clang and libFuzzer
#   scripts/install-deps.sh --format   also clang-format 14
set -euo pipefail

packages=(cmake g++ make pkg-config libssl-dev zlib1g-dev libgtest-dev
          libbenchmark-dev libpng-dev python3 binutils dpkg-dev
          nlohmann-json3-dev scdoc
          # Tests make certificates and keys with the openssl command.
          openssl
          # The C# binding's test: Mono's compiler and runtime.
          mono-mcs mono-runtime
          # qorcat-host's web console: its HTTP server, and its tests in a
          # real browser and in a network namespace.
          libcpp-httplib-dev chromium chromium-driver python3-selenium
          iproute2)
windows=0
if [ "${1:-}" = "--format" ]; then
  packages+=(clang-format-14)
fi
if [ "${1:-}" = "--fuzz" ]; then
  # clang and its runtime libraries (libFuzzer, the sanitizers).
  packages+=(clang libclang-rt-dev)
fi
if [ "${1:-}" = "--windows" ]; then
  windows=1
  # The 32-bit and the x64 cross compilers, zlib and GoogleTest's sources
  # for them, and Wine with its 32-bit and 64-bit halves.
  packages+=(g++-mingw-w64-i686 g++-mingw-w64-x86-64 libz-mingw-w64-dev
             googletest wine wine32 wine64)
fi

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
if [ $windows -eq 1 ] && ! dpkg --print-foreign-architectures | grep -qx i386
then
  $sudo dpkg --add-architecture i386
fi

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null |
    grep -q 'install ok installed' || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
