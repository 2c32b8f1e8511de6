#!/usr/bin/env bash
# Builds the library and the host simulator, starts the simulator on
# 127.0.0.1:6002 and 17003, pins the library to the simulator's key, checks
# the way to it with qorcat config --probe, runs approvals through the library (one with a
# signature bitmap, one that breaks off and is reversed, one through the
# secure-module port), sets up the secure card reader through the
# substitute card-reader library, downloads a small rule set and stops the
# simulator.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build
cmake --build build -j"$(nproc)" --target QorCatSSL qorcat qorcat-host QorMSR32

demo=build/demo
mkdir -p "$demo"
export QORCATSSL_PROFILE="$PWD/$demo/QorCatSSL.INI"

build/tools/host-sim/qorcat-host --port 6002 --port 17003 --print-pin \
  --signatures "$demo" --break-off BREAK001 \
  --rules tools/host-sim/sample-rules --rules-gzip >"$demo/host.log" 2>&1 &
host=$!
trap 'kill $host 2>/dev/null; wait $host 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  grep -q "listening on 127.0.0.1:17003" "$demo/host.log" && break
  sleep 0.1
done
# The simulator prints its key's pin first: every call of this demo is
# made with the host pinned, as a production installation should be.
QORCAT_TLS_PINS=$(head -n 1 "$demo/host.log")
export QORCAT_TLS_PINS

qorcat=build/tools/cli/qorcat
echo "== the host settings and the way to the host (pinned to the simulator's key)"
$qorcat config --probe --strict || true
echo
echo "== approval with a signature bitmap (port 6002)"
$qorcat approve --terminal DEMO0001 --code D1 \
  --signature-bmp tools/samples/signature.bmp || true
echo
echo "== approval that breaks off after the request: reversed automatically"
$qorcat approve --terminal BREAK001 --code D1 || true
echo
echo "== secure-module approval (port 17003)"
$qorcat approve --h2 --terminal DEMO0001 --code D1 || true
echo
echo "== serial number profile $QORCATSSL_PROFILE"
iconv -f CP949 -t UTF-8 "$QORCATSSL_PROFILE" | tr -d '\r'
echo "== signature images received by the host"
ls "$PWD/$demo"/signature-*.png
echo "== secure card-reader setup (port 17003) with the substitute libQorMSR32.so"
LD_LIBRARY_PATH="$PWD/build/substitutes/cardreader${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" \
  $qorcat setup DEMO0001 SECOND01 || true
echo "== card-reader state $demo/QorMSR32.state"
cat "$demo/QorMSR32.state"
echo "== rule download (port 6002): tools/host-sim/sample-rules into $demo/rules"
rm -rf "$demo/rules"
$qorcat rules "$demo/rules" || true
ls -l "$demo/rules"
echo "== what the host simulator saw"
cat "$demo/host.log"
