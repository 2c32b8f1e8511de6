#!/usr/bin/env bash
# Makes the Debian package of a build with CPack and checks it: its control
# fields, the files it holds, and that the library it carries loads and
# answers (a null request is refused with -30; no host is needed).
#
#   scripts/check-package.sh BUILD_DIR [--system]
#
# Everything goes to BUILD_DIR/check-package, emptied first: the .deb, and
# the package unpacked, from where its library and tools are loaded.
# --system (CI, as root) also installs the package with dpkg, loads the
# library by its SONAME as any program would, builds the example against
# the installed package through pkg-config and through find_package, and
# removes the package again.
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
  python3 - "$1" <<'EOF'
import ctypes
import sys

library = ctypes.CDLL(sys.argv[1])
for name in ("Qor_Approval", "VB_Qor_Approval", "H2_Qor_Approval",
             "VB_H2_Qor_Approval", "H2_Secure_Setup", "VB_H2_Secure_Setup",
             "Qor_RuleDownload", "VB_Qor_RuleDownload",
             "QorCat_SetNoticeHandler", "QorCat_SendOwedReversals",
             "VB_QorCat_SendOwedReversals"):
    getattr(library, name)
response = ctypes.create_string_buffer(2048)
result = library.Qor_Approval(None, 0, None, None, 0, response)
if result != -30:
    sys.exit(f"Qor_Approval(NULL, ...) returned {result}, not -30")
print(f"loaded {sys.argv[1]}; Qor_Approval(NULL, ...) = -30")
EOF
}

# usage_exit PROGRAM: the program loads (the loader finds every library it
# needs) and rejects a wrong option with its usage, status 2.
usage_exit() {
  local status=0
  env -u LD_LIBRARY_PATH "$1" --no-such-option >/dev/null 2>&1 || status=$?
  [ "$status" -eq 2 ] || fail "$1 exited $status, not 2 with its usage"
}

rm -rf "$work"
mkdir -p "$work"

echo "== cpack -G DEB"
"$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$work" \
  >"$work/cpack.log" 2>&1 || fail "cpack: $(cat "$work/cpack.log")"
debs=("$work"/*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  fail "no single .deb in $work"
fi
deb=${debs[0]}
echo "$deb"

echo "== control fields"
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' \
  "$build/CPackConfig.cmake")
[ "$(dpkg-deb -f "$deb" Package)" = qorcatssl ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] ||
  fail "version $(dpkg-deb -f "$deb" Version), not $version"
[ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "no maintainer"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for dependency in libssl3 zlib1g libpng16-16; do
  grep -Eq "(^|, )$dependency( \(|,|$)" <<<"$depends" ||
    fail "Depends lacks $dependency"
done

echo "== contents"
root=$work/root
dpkg-deb -x "$deb" "$root"
library=$(cd "$root" && find . -name libQorCatSSL.so.1 -print -quit)
[ -n "$library" ] || fail "the package lacks libQorCatSSL.so.1"
libdir=${library#.}
libdir=${libdir%/*}
for file in "$libdir/libQorCatSSL.so" "$libdir/libGZIPToolKit.so" \
  "$libdir/libQorMSR32.so" "$libdir/cmake/QorCatSSL/QorCatSSLConfig.cmake" \
  /usr/include/qorcatssl.h /usr/bin/qorcat /usr/bin/qorcat-host; do
  [ -e "$root$file" ] || fail "the package lacks $file"
done
grep -qx 'prefix=/usr' "$root$libdir/pkgconfig/qorcatssl.pc" ||
  fail "qorcatssl.pc: $(cat "$root$libdir/pkgconfig/qorcatssl.pc")"
# The list is read whole first: grep -q stopping early would break the
# pipe under tar and fail the pipeline.
control_files=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t)
grep -qx './shlibs' <<<"$control_files" || fail "no shlibs file"

echo "== the unpacked library and tools load"
(
  unset LD_LIBRARY_PATH
  load "$root$libdir/libQorCatSSL.so.1"
)
usage_exit "$root/usr/bin/qorcat"
usage_exit "$root/usr/bin/qorcat-host"

if $system; then
  echo "== dpkg -i"
  [ "$(id -u)" -eq 0 ] || fail "--system installs the package: run as root"
  if dpkg-query -W qorcatssl >/dev/null 2>&1; then
    fail "qorcatssl is installed already; leaving it alone"
  fi
  trap 'dpkg -P qorcatssl >/dev/null 2>&1 || true' EXIT
  dpkg -i "$deb" >"$work/dpkg.log" 2>&1 || fail "dpkg -i: $(cat "$work/dpkg.log")"
  (
    unset LD_LIBRARY_PATH
    load libQorCatSSL.so.1
  )
  usage_exit /usr/bin/qorcat
  usage_exit /usr/bin/qorcat-host

  echo "== the example against the installed package"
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

  echo "== dpkg -P"
  dpkg -P qorcatssl >"$work/dpkg.log" 2>&1 || fail "dpkg -P: $(cat "$work/dpkg.log")"
  trap - EXIT
  [ ! -e "$libdir/libQorCatSSL.so.1" ] || fail "the library stayed behind"
fi

echo "check-package: OK"
