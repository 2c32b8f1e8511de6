# The Debian packages CPack makes of the install components (cpack -G DEB in
# the build directory), named the way Debian names a library's packages:
# the runtime package after the library's SONAME, so that a library with a
# new major version installs beside the old one.
#
#   libqorcatssl<major>     runtime
#   libqorcatssl-dev        development (depends on the runtime package)
#   qorcatssl-tools         tools (depends on the runtime package)
#   qorcatssl-test-reader   test-reader
set(QORCAT_PACKAGE_MAINTAINER
    "QorCatSSL maintainers <maintainers@qorcatssl.invalid>"
    CACHE STRING "Maintainer field of the Debian packages")
set(QORCAT_RUNTIME_PACKAGE libqorcatssl${PROJECT_VERSION_MAJOR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qorcatssl)
set(CPACK_PACKAGE_VENDOR QorCatSSL)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "card-payment approval client library for POS programs")
# The install scripts see the package's own prefix, which the pkg-config
# file records, rather than CPack's staging directory: CPack installs into
# DESTDIR with CPACK_INSTALL_PREFIX as the prefix.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QORCAT_PACKAGE_MAINTAINER}")

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime development tools test-reader)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS runtime)
set(CPACK_COMPONENT_TOOLS_DEPENDS runtime)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${QORCAT_RUNTIME_PACKAGE})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
    "card-payment approval client library for POS programs\n\
libQorCatSSL.so is loaded by point-of-sale programs to ask the payment\n\
approval host for card approvals, reversals, secure card-reader setup and\n\
rule downloads over TLS. The package holds the library and the\n\
compression toolkit libGZIPToolKit.so it links to.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libqorcatssl-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
    "card-payment approval client library: development files\n\
The C header qorcatssl.h, the CMake package QorCatSSL, the pkg-config file\n\
qorcatssl.pc and the man page qorcatssl(3).")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME qorcatssl-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION net)
set(CPACK_COMPONENT_TOOLS_DESCRIPTION
    "card-payment approval client library: command-line client and simulator\n\
qorcat calls the library's exports as a POS program does and annotates\n\
host messages; qorcat-host simulates the approval host on loopback and\n\
plays the scenarios of /usr/share/qorcatssl/scenarios.")

set(CPACK_DEBIAN_TEST-READER_PACKAGE_NAME qorcatssl-test-reader)
set(CPACK_DEBIAN_TEST-READER_PACKAGE_SECTION libs)
set(CPACK_COMPONENT_TEST-READER_DESCRIPTION
    "card-payment approval client library: substitute card reader for tests\n\
libQorMSR32.so behaves like a secure card-reader module without hardware.\n\
It is installed where the library does not look; a test points\n\
LD_LIBRARY_PATH at /usr/lib/<triplet>/qorcatssl/test-reader to use it.")

# Dependencies: libssl3, zlib1g, libpng16-16 and (for qorcat-host's web
# console) libcpp-httplib0.11 besides the C and C++
# runtimes, with their least versions when dpkg-shlibdeps is here to work
# them out from the binaries. The tools' need of the library itself is the
# component dependency above; dpkg-shlibdeps finds it in the build tree.
find_program(QORCAT_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(QORCAT_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  get_target_property(library_dir QorCatSSL BINARY_DIR)
  get_target_property(toolkit_dir GZIPToolKit BINARY_DIR)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${library_dir} ${toolkit_dir})
else()
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS
      "libssl3, zlib1g, libc6, libstdc++6, libgcc-s1")
  set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS
      "libssl3, libpng16-16, libcpp-httplib0.11, libc6, libstdc++6, libgcc-s1")
  set(CPACK_DEBIAN_TEST-READER_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
endif()
# The packages carry their binaries without their debugging information.
set(CPACK_STRIP_FILES ON)
# A shlibs entry for libQorCatSSL.so.1; ldconfig runs after installing
# and after removing.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
include(CPack)
