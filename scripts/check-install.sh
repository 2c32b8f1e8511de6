#!/usr/bin/env bash
# The installation as a POS developer meets it. Installs a build into a
# staging prefix, builds examples/pos_minimal.c against it once through
# find_package and once through pkg-config, starts the installed simulator
# on 127.0.0.1:6002 and 17003 and runs both example builds against it:
# each builds its request with QorCat_BuildMessage, completes an approval
# and reads the reply's fields with QorCat_MessageField, a conversation the host breaks off is
# reversed, and with the host gone nothing is sent.
#
#   scripts/check-install.sh BUILD_DIR [WORK_DIR]
#
# WORK_DIR (default BUILD_DIR/check-install) is emptied first and holds
# everything the check makes. EXAMPLE_CFLAGS adds compiler flags to both
# example builds (the sanitizer build passes its own); CC and CMAKE name
# the compiler and cmake to use.
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 1 ] || {
  echo "usage: $0 BUILD_DIR [WORK_DIR]" >&2
  exit 2
}
build=$(cd "$1" && pwd)
work=${2:-$build/check-install}
cflags=${EXAMPLE_CFLAGS:-}
cc=${CC:-cc}
cmake=${CMAKE:-cmake}

fail() {
  echo "check-install: FAILED: $*" >&2
  exit 1
}

rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
stage=$work/stage

echo "== cmake --install $build --prefix $stage"
"$cmake" --install "$build" --prefix "$stage" >"$work/install.log" ||
  fail "install: $(cat "$work/install.log")"
library=$(find "$stage" -name libQorCatSSL.so.1 -print -quit)
[ -n "$library" ] || fail "no libQorCatSSL.so.1 under $stage"
libdir=$(dirname "$library")
soname=$(readelf -d "$library" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = libQorCatSSL.so.1 ] || fail "SONAME is '$soname'"
for file in "$libdir/libQorCatSSL.so" "$libdir/libGZIPToolKit.so" \
  "$stage/include/qorcatssl.h" "$stage/bin/qorcat" "$stage/bin/qorcat-host"; do
  [ -e "$file" ] || fail "$file is not installed"
done
# The substitute card reader is installed only when its component is asked
# for, and never where the library's loader search would find it.
reader=$(find "$stage" -name libQorMSR32.so)
[ -z "$reader" ] || fail "a plain install holds the card reader: $reader"
static=$(find "$stage" -name '*.a')
[ -z "$static" ] || fail "static helper libraries installed: $static"

echo "== example through find_package(QorCatSSL)"
"$cmake" -S "$source_dir/examples" -B "$work/example-cmake" \
  -DCMAKE_PREFIX_PATH="$stage" -DCMAKE_C_FLAGS="$cflags" \
  >"$work/example-cmake.log" 2>&1 ||
  fail "configure: $(cat "$work/example-cmake.log")"
"$cmake" --build "$work/example-cmake" >>"$work/example-cmake.log" 2>&1 ||
  fail "build: $(cat "$work/example-cmake.log")"
package_dir=$(sed -n 's/^QorCatSSL_DIR:PATH=//p' \
  "$work/example-cmake/CMakeCache.txt")
case $package_dir in
"$stage"/*) ;;
*) fail "find_package used $package_dir, not the staged package" ;;
esac

echo "== example through pkg-config"
export PKG_CONFIG_PATH="$libdir/pkgconfig"
[ "$(pkg-config --variable=prefix qorcatssl)" = "$stage" ] ||
  fail "qorcatssl.pc names prefix $(pkg-config --variable=prefix qorcatssl)"
# shellcheck disable=SC2046,SC2086  # word splitting is meant here
"$cc" -std=c11 -Wall -Wextra -Werror $cflags \
  "$source_dir/examples/pos_minimal.c" \
  $(pkg-config --cflags --libs qorcatssl) -o "$work/pos_minimal_pc" ||
  fail "the one-line pkg-config build failed"

# The simulator: the installed one, which finds its libraries through its
# RPATH.
host_log=$work/host.log
. "$source_dir/scripts/lib/simulator.sh"
trap stop_host EXIT
start_simulator() {
  start_host 'listening on 127\.0\.0\.1:17003' "$stage/bin/qorcat-host" \
    --port 6002 --port 17003 --break-off BREAK001
}

# run STATUS LINE COMMAND...: COMMAND exits with STATUS within a minute and
# prints LINE (a whole line, grep pattern).
run() {
  local expected=$1 line=$2 status=0
  shift 2
  echo "-- $*"
  timeout 60 "$@" >"$work/run.out" 2>&1 || status=$?
  sed 's/^/   /' "$work/run.out"
  [ "$status" -eq "$expected" ] || fail "$* exited $status, not $expected"
  grep -qx -- "$line" "$work/run.out" || fail "$* did not print '$line'"
}

export QORCATSSL_PROFILE=$work/QorCatSSL.INI
echo "== against the installed simulator"
start_simulator
# The CMake build finds the staged library through its build RPATH; the
# pkg-config build, like most programs, through the loader's search path.
# printed LINE: the last run printed LINE (a whole line, grep pattern).
printed() {
  grep -qx -- "$1" "$work/run.out" || fail "the last run did not print '$1'"
}

# Each build makes its request with QorCat_BuildMessage, gets 0, and reads
# the approval number (reply field 2) with QorCat_MessageField.
run 0 APPROVED "$work/example-cmake/pos_minimal" POS00001 1004
printed 'Qor_Approval result 0 (completed), .*'
printed '  approval number: A[0-9]\{4\}001'
run 0 APPROVED env LD_LIBRARY_PATH="$libdir" "$work/pos_minimal_pc" POS00002 250
printed 'Qor_Approval result 0 (completed), .*'
printed '  approval number: A[0-9]\{4\}001'
printed 'QorCatSSL 1\.3\.0\.1'
run 3 'CANCELLED: .*reversed.*' env LD_LIBRARY_PATH="$libdir" \
  "$work/pos_minimal_pc" BREAK001 99
run 0 'Qor_Approval result 0: completed' "$stage/bin/qorcat" approve \
  --terminal CLI00001
stop_host

# What the host saw: every request framed right (the library fills in the
# serial numbers and the CRC; the examples' lengths are their own) and one
# reversal.
requests=$(grep -c 'request serial .* bytes, CRC right$' "$host_log" || true)
[ "$requests" -eq 4 ] || fail "the host took $requests good requests, not 4:
$(cat "$host_log")"
grep -q 'reversal serial .* code "R2 *", .* CRC right$' "$host_log" ||
  fail "the host saw no reversal: $(cat "$host_log")"

echo "== with the host gone"
run 2 'NOT SENT: .*' "$work/example-cmake/pos_minimal" POS00001 1004

echo "check-install: OK"
