#!/usr/bin/env bash
# Builds the library and the host simulator, starts the simulator on
# 127.0.0.1:6002 and 17003, runs approvals through the library and stops
# the simulator.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build
cmake --build build -j"$(nproc)" --target QorCatSSL qorcat qorcat-host

demo=build/demo
mkdir -p "$demo"
export QORCATSSL_PROFILE="$PWD/$demo/QorCatSSL.INI"

build/tools/host-sim/qorcat-host --port 6002 --port 17003 \
  >"$demo/host.log" 2>&1 &
host=$!
trap 'kill $host 2>/dev/null; wait $host 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  grep -q "listening on 127.0.0.1:17003" "$demo/host.log" && break
  sleep 0.1
done

echo "== approval on port 6002"
build/tools/cli/qorcat approve --terminal DEMO0001 --code D1 || true
echo "== secure-module approval on port 17003"
build/tools/cli/qorcat approve --h2 --terminal DEMO0001 --code D1 || true
echo "== serial number profile: $QORCATSSL_PROFILE"
cat -v "$QORCATSSL_PROFILE"; echo
echo "== what the host simulator saw"
cat "$demo/host.log"
