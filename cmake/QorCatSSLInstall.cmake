# What `cmake --install` puts under the prefix, and the Debian package CPack
# makes of it:
#   lib/libQorCatSSL.so.<version> (project(VERSION)), with its SONAME link
#                                 libQorCatSSL.so.<major> and the link
#                                 libQorCatSSL.so for linking
#   lib/libGZIPToolKit.so         the substitutes, under the file names the
#   lib/libQorMSR32.so            library and the setup look for
#   include/qorcatssl.h
#   bin/qorcat, bin/qorcat-host   the command-line client and the simulator
#   lib/cmake/QorCatSSL/          find_package(QorCatSSL) ->
#                                 QorCatSSL::QorCatSSL
#   lib/pkgconfig/qorcatssl.pc    pkg-config --cflags --libs qorcatssl
# (lib is GNUInstallDirs' CMAKE_INSTALL_LIBDIR: lib/x86_64-linux-gnu when the
# build is configured for the prefix /usr.) The static helpers (the layer
# libraries qorcat_*, and qorcat_hostsim) are linked into the library and
# the tools and are not installed.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(QORCAT_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/QorCatSSL)

# The library's file carries the full version; its SONAME only the major
# one, which changes when the exports' binary interface does.
set_target_properties(QorCatSSL PROPERTIES
  VERSION ${PROJECT_VERSION}
  SOVERSION ${PROJECT_VERSION_MAJOR})

# The installed library finds libGZIPToolKit.so next to it, both when a
# program is linked against it and when it is loaded, and the tools find
# both libraries, wherever the prefix is. LD_LIBRARY_PATH still comes first,
# so a real toolkit can take the substitute's place.
file(RELATIVE_PATH QORCAT_LIBDIR_FROM_BINDIR
     ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
set_target_properties(QorCatSSL PROPERTIES INSTALL_RPATH "$ORIGIN")
set_target_properties(qorcat qorcat-host PROPERTIES
  INSTALL_RPATH "$ORIGIN/${QORCAT_LIBDIR_FROM_BINDIR}")

install(TARGETS QorCatSSL
  EXPORT QorCatSSLTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS GZIPToolKit QorMSR32
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS qorcat qorcat-host RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/qorcatssl.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

# CMake package.
install(EXPORT QorCatSSLTargets
  NAMESPACE QorCatSSL::
  DESTINATION ${QORCAT_CMAKE_PACKAGE_DIR})
configure_package_config_file(
  ${CMAKE_CURRENT_LIST_DIR}/QorCatSSLConfig.cmake.in
  ${PROJECT_BINARY_DIR}/cmake/QorCatSSLConfig.cmake
  INSTALL_DESTINATION ${QORCAT_CMAKE_PACKAGE_DIR})
write_basic_package_version_file(
  ${PROJECT_BINARY_DIR}/cmake/QorCatSSLConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/cmake/QorCatSSLConfig.cmake
  ${PROJECT_BINARY_DIR}/cmake/QorCatSSLConfigVersion.cmake
  DESTINATION ${QORCAT_CMAKE_PACKAGE_DIR})

# pkg-config file. Its paths are absolute, so it is written when it is
# installed, with the prefix of that installation (`--prefix`, or /usr in
# the package) rather than the one the build was configured with.
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(QORCAT_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(QORCAT_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
# Everything but the prefix now; the prefix is kept as a placeholder.
set(QORCAT_PC_PREFIX "@QORCAT_PC_PREFIX@")
set(QORCAT_PC_TEMPLATE ${PROJECT_BINARY_DIR}/cmake/qorcatssl.pc.template)
configure_file(${CMAKE_CURRENT_LIST_DIR}/qorcatssl.pc.in ${QORCAT_PC_TEMPLATE}
               @ONLY)
# The file is written in a directory of its own for each destination, so
# that installations running at the same time do not share it.
install(CODE "
  set(QORCAT_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  string(MD5 destination \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
  set(generated \"${PROJECT_BINARY_DIR}/cmake/pc-\${destination}/qorcatssl.pc\")
  configure_file(\"${QORCAT_PC_TEMPLATE}\" \"\${generated}\" @ONLY)
  file(INSTALL \"\${generated}\"
       DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig\")
")

# Debian package: cpack -G DEB in the build directory.
set(QORCAT_PACKAGE_MAINTAINER
    "QorCatSSL maintainers <maintainers@qorcatssl.invalid>"
    CACHE STRING "Maintainer field of the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qorcatssl)
set(CPACK_PACKAGE_VENDOR QorCatSSL)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "card-payment approval client library for POS programs")
set(CPACK_PACKAGE_DESCRIPTION
    "libQorCatSSL.so is loaded by point-of-sale programs to ask the payment\n\
approval host for card approvals, reversals, secure card-reader setup and\n\
rule downloads over TLS. The package also holds its C header, CMake and\n\
pkg-config files, substitute compression-toolkit and card-reader libraries,\n\
the qorcat command-line client and the qorcat-host simulator.")
# The install scripts see the package's own prefix, which the pkg-config
# file records, rather than CPack's staging directory: CPack installs into
# DESTDIR with CPACK_INSTALL_PREFIX as the prefix.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QORCAT_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
# Dependencies: libssl3, zlib1g and libpng16-16 besides the C and C++
# runtimes, with their least versions when dpkg-shlibdeps is here to work
# them out from the binaries.
find_program(QORCAT_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(QORCAT_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "libssl3, zlib1g, libpng16-16, libc6, libstdc++6, libgcc-s1")
endif()
# The package carries its binaries without their debugging information.
set(CPACK_STRIP_FILES ON)
# A shlibs entry for libQorCatSSL.so.1; ldconfig runs after installing
# and after removing.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
include(CPack)
