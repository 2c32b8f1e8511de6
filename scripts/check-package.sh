#!/usr/bin/env bash
# Makes the Debian packages of a build with CPack and checks them: their
# names and control fields, that each holds only what belongs to it, that
# the library and tools load, and the card-reader split: with the runtime
# and tools installed but not the test reader, a setup finds no card reader
# (-1) even where the test reader lies unpacked; with the loader pointed at
# the test reader's directory, the setup completes (0) against the packaged
# simulator on 127.0.0.1:17003.
#
#   scripts/check-package.sh BUILD_DIR [--system]
#
# Everything goes to BUILD_DIR/check-package, emptied first: the .deb files,
# and the packages unpacked, from where the library and tools are loaded.
# --system (CI, as root) also installs the packages with dpkg, loads the
# library by its SONAME as any program would, builds the example against
# the installed development package through pkg-config and through
# find_package, checks the card-reader split on the installed packages, and
# removes every package it installed again.
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build=""
system=false
for arg in "$@"; do
  case $arg in
  --system) system=true ;;
  *) build=$arg ;;
  esac
done
[ -n "$build" ] || {
  echo "usage: $0 BUILD_DIR [--system]" >&2
  exit 2
}
build=$(cd "$build" && pwd)
work=$build/check-package
cpack=${CPACK:-cpack}

fail() {
  echo "check-package: FAILED: $*" >&2
  exit 1
}

# load LIBRARY: dlopen (every symbol bound now), look up each export and
# make one call that needs no host.
load() {
  python3 - "$1" <<'PYEOF'
import ctypes
import sys

library = ctypes.CDLL(sys.argv[1])
for name in ("Qor_Approval", "VB_Qor_Approval", "H2_Qor_Approval",
             "VB_H2_Qor_Approval", "H2_Secure_Setup", "VB_H2_Secure_Setup",
             "Qor_RuleDownload", "VB_Qor_RuleDownload",
             "QorCat_SetNoticeHandler", "QorCat_Version", "VB_QorCat_Version",
             "QorCat_ResultText", "VB_QorCat_ResultText",
             "QorCat_BuildMessage", "VB_QorCat_BuildMessage",
             "QorCat_MessageField", "VB_QorCat_MessageField",
             "QorCat_SendOwedReversals", "VB_QorCat_SendOwedReversals"):
    getattr(library, name)
response = ctypes.create_string_buffer(2048)
result = library.Qor_Approval(None, 0, None, None, 0, response)
if result != -30:
    sys.exit(f"Qor_Approval(NULL, ...) returned {result}, not -30")
print(f"loaded {sys.argv[1]}; Qor_Approval(NULL, ...) = -30")
PYEOF
}

# usage_exit PROGRAM: the program loads (the loader finds every library it
# needs) and refuses an unknown option with status 2.
usage_exit() {
  local status=0
  env -u LD_LIBRARY_PATH "$1" --no-such-option >/dev/null 2>&1 || status=$?
  [ "$status" -eq 2 ] || fail "$1 exited $status, not 2 for a wrong option"
}

rm -rf "$work"
mkdir -p "$work"

echo "== cpack -G DEB"
"$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$work" \
  >"$work/cpack.log" 2>&1 || fail "cpack: $(cat "$work/cpack.log")"
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' \
  "$build/CPackConfig.cmake")
major=${version%%.*}
runtime=libqorcatssl$major
packages=("$runtime" libqorcatssl-dev qorcatssl-tools qorcatssl-test-reader)
declare -A deb
for package in "${packages[@]}"; do
  found=("$work/${package}_${version}_"*.deb)
  [ -f "${found[0]}" ] || fail "no package $package in $work: $(ls "$work")"
  deb[$package]=${found[0]}
done
all=("$work"/*.deb)
[ ${#all[@]} -eq ${#packages[@]} ] ||
  fail "${#all[@]} packages, not ${#packages[@]}: ${all[*]}"
ls "$work"/*.deb

echo "== control fields"
# depends_on PACKAGE DEPENDENCY...: each is in PACKAGE's Depends.
depends_on() {
  local depends
  depends=$(dpkg-deb -f "${deb[$1]}" Depends)
  echo "$1 Depends: $depends"
  shift
  for dependency in "$@"; do
    grep -Eq "(^|, )$dependency( \(|,|$)" <<<"$depends" ||
      fail "Depends lacks $dependency: $depends"
  done
}
for package in "${packages[@]}"; do
  [ "$(dpkg-deb -f "${deb[$package]}" Package)" = "$package" ] ||
    fail "package name of ${deb[$package]}"
  [ "$(dpkg-deb -f "${deb[$package]}" Version)" = "$version" ] ||
    fail "$package version $(dpkg-deb -f "${deb[$package]}" Version)"
  [ -n "$(dpkg-deb -f "${deb[$package]}" Maintainer)" ] ||
    fail "$package has no maintainer"
done
depends_on "$runtime" libssl3 zlib1g
depends_on libqorcatssl-dev "$runtime"
depends_on qorcatssl-tools "$runtime" libpng16-16
grep -q "(= $version)" <<<"$(dpkg-deb -f "${deb[libqorcatssl-dev]}" Depends)" ||
  fail "libqorcatssl-dev does not depend on exactly $runtime $version"
# The list is read whole first: grep -q stopping early would break the
# pipe under tar and fail the pipeline.
control_files=$(dpkg-deb --ctrl-tarfile "${deb[$runtime]}" | tar -t)
grep -qx './shlibs' <<<"$control_files" || fail "$runtime has no shlibs file"

echo "== contents: each package holds what belongs to it"
# files PACKAGE: the package's files and links, one path a line, sorted.
files() {
  dpkg-deb -c "${deb[$1]}" | awk '$1 !~ /^d/ {print substr($6, 2)}' | sort
}
library=$(files "$runtime" | grep '/libQorCatSSL\.so\.'"$major"'$' || true)
[ -n "$library" ] || fail "$runtime lacks libQorCatSSL.so.$major"
libdir=${library%/*}
expect_files() {
  local package=$1 expected actual
  shift
  expected=$(printf '%s\n' "$@" | sort)
  actual=$(files "$package")
  [ "$actual" = "$expected" ] ||
    fail "$package holds
$actual
not
$expected"
  echo "$package: $(wc -l <<<"$actual") files as expected"
}
expect_files "$runtime" "$libdir/libQorCatSSL.so.$major" \
  "$libdir/libQorCatSSL.so.$version" "$libdir/libGZIPToolKit.so"
expect_files libqorcatssl-dev /usr/include/qorcatssl.h \
  "$libdir/libQorCatSSL.so" "$libdir/pkgconfig/qorcatssl.pc" \
  /usr/share/man/man3/qorcatssl.3.gz \
  /usr/share/doc/libqorcatssl-dev/host-message.md \
  $(files libqorcatssl-dev | grep "^$libdir/cmake/QorCatSSL/QorCatSSL[A-Za-z-]*\.cmake$")
expect_files qorcatssl-test-reader \
  "$libdir/qorcatssl/test-reader/libQorMSR32.so"
scenarios=$(cd "$source_dir" && ls scenarios/*.json)
expect_files qorcatssl-tools /usr/bin/qorcat /usr/bin/qorcat-host \
  /usr/share/man/man1/qorcat.1.gz /usr/share/man/man1/qorcat-host.1.gz \
  /usr/share/doc/qorcatssl-tools/scenario-format.md \
  $(sed 's|^|/usr/share/qorcatssl/|' <<<"$scenarios")
for package in "${packages[@]}"; do
  dpkg-deb -x "${deb[$package]}" "$work/$package"
done
grep -q 'CMAKE_IMPORT_FILE_VERSION\|QorCatSSL::QorCatSSL' \
  "$work/libqorcatssl-dev$libdir/cmake/QorCatSSL/QorCatSSLTargets.cmake" ||
  fail "the CMake package names no QorCatSSL::QorCatSSL"
grep -qx 'prefix=/usr' "$work/libqorcatssl-dev$libdir/pkgconfig/qorcatssl.pc" ||
  fail "qorcatssl.pc: $(cat "$work/libqorcatssl-dev$libdir/pkgconfig/qorcatssl.pc")"
runpath=$(readelf -d "$work/$runtime$libdir/libQorCatSSL.so.$major" |
  sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
[ "$runpath" = '$ORIGIN' ] || fail "the library's RUNPATH is '$runpath'"

# The simulator on 127.0.0.1:17003: start_simulator PROGRAM.
host_log=$work/host.log
. "$source_dir/scripts/lib/simulator.sh"
start_simulator() {
  start_host '^ready$' env -u LD_LIBRARY_PATH "$1" --port 17003
}

# setup_gives RESULT QORCAT [READER_DIR]: qorcat setup reports RESULT, with
# the loader pointed at READER_DIR when one is given.
setup_gives() {
  local expected=$1 qorcat=$2 reader=${3:-} output status=0
  export QORCATSSL_PROFILE=$work/QorCatSSL.INI QORMSR32_STATE=$work/QorMSR32.state
  if [ -n "$reader" ]; then
    output=$(LD_LIBRARY_PATH=$reader "$qorcat" setup DEMO0001 SECOND01 2>&1) ||
      status=$?
  else
    output=$(env -u LD_LIBRARY_PATH "$qorcat" setup DEMO0001 SECOND01 2>&1) ||
      status=$?
  fi
  grep -q "^H2_Secure_Setup result $expected:" <<<"$output" ||
    fail "setup ${reader:+with $reader }gave: $output"
  echo "setup ${reader:+with LD_LIBRARY_PATH=$reader }gives $expected"
}

# check_reader_split BIN READER_DIR: with qorcat and qorcat-host in BIN and
# the test reader in READER_DIR, which nothing but LD_LIBRARY_PATH names.
check_reader_split() {
  setup_gives -1 "$1/qorcat"
  start_simulator "$1/qorcat-host"
  setup_gives 0 "$1/qorcat" "$2"
  stop_host
}
trap stop_host EXIT

echo "== unpacked: runtime and tools load; without the test reader, setup -1"
installed=$work/installed
mkdir -p "$installed"
for package in "$runtime" qorcatssl-tools; do
  cp -a "$work/$package/." "$installed/"
done
(
  unset LD_LIBRARY_PATH
  load "$installed$libdir/libQorCatSSL.so.$major"
)
usage_exit "$installed/usr/bin/qorcat"
usage_exit "$installed/usr/bin/qorcat-host"
setup_gives -1 "$installed/usr/bin/qorcat"
echo "== unpacked: with the test reader beside them, -1 still; pointed at, 0"
cp -a "$work/qorcatssl-test-reader/." "$installed/"
check_reader_split "$installed/usr/bin" "$installed$libdir/qorcatssl/test-reader"

if $system; then
  echo "== dpkg -i"
  [ "$(id -u)" -eq 0 ] || fail "--system installs the packages: run as root"
  for package in "${packages[@]}"; do
    if dpkg-query -W "$package" >/dev/null 2>&1; then
      fail "$package is installed already; leaving it alone"
    fi
  done
  remove_all() {
    stop_host
    dpkg -P "${packages[@]}" >/dev/null 2>&1 || true
  }
  trap remove_all EXIT
  dpkg -i "${deb[$runtime]}" "${deb[libqorcatssl-dev]}" \
    "${deb[qorcatssl-tools]}" >"$work/dpkg.log" 2>&1 ||
    fail "dpkg -i: $(cat "$work/dpkg.log")"
  (
    unset LD_LIBRARY_PATH
    load "libQorCatSSL.so.$major"
  )
  usage_exit /usr/bin/qorcat
  usage_exit /usr/bin/qorcat-host

  echo "== the example against the installed development package"
  # shellcheck disable=SC2046  # word splitting is meant here
  env -u PKG_CONFIG_PATH "${CC:-cc}" -std=c11 -Wall -Wextra -Werror \
    "$source_dir/examples/pos_minimal.c" \
    $(env -u PKG_CONFIG_PATH pkg-config --cflags --libs qorcatssl) \
    -o "$work/pos_minimal_pc"
  if ! env -u CMAKE_PREFIX_PATH cmake -S "$source_dir/examples" \
    -B "$work/example-cmake" >"$work/example-cmake.log" 2>&1 ||
    ! cmake --build "$work/example-cmake" >>"$work/example-cmake.log" 2>&1; then
    fail "example through find_package: $(cat "$work/example-cmake.log")"
  fi
  for example in "$work/pos_minimal_pc" "$work/example-cmake/pos_minimal"; do
    status=0
    env -u LD_LIBRARY_PATH "$example" --no-such-terminal >/dev/null 2>&1 ||
      status=$?
    [ "$status" -eq 64 ] || fail "$example exited $status, not 64"
  done

  echo "== installed: without the test reader, setup -1"
  setup_gives -1 /usr/bin/qorcat
  echo "== installed: with the test reader package, -1 still; pointed at, 0"
  dpkg -i "${deb[qorcatssl-test-reader]}" >"$work/dpkg.log" 2>&1 ||
    fail "dpkg -i: $(cat "$work/dpkg.log")"
  check_reader_split /usr/bin "$libdir/qorcatssl/test-reader"

  echo "== dpkg -P"
  dpkg -P "${packages[@]}" >"$work/dpkg.log" 2>&1 ||
    fail "dpkg -P: $(cat "$work/dpkg.log")"
  trap stop_host EXIT
  for file in "$libdir/libQorCatSSL.so.$major" /usr/bin/qorcat \
    "$libdir/qorcatssl/test-reader/libQorMSR32.so" /usr/include/qorcatssl.h; do
    [ ! -e "$file" ] || fail "$file stayed behind"
  done
fi

echo "check-package: OK"
