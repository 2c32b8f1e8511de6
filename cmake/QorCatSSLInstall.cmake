# What `cmake --install` puts under the prefix, by component, and the Debian
# package CPack makes of each component (cpack -G DEB):
#
#   runtime (libqorcatssl1; the default component)
#     lib/libQorCatSSL.so.<version>  (project(VERSION)) and its SONAME link
#                                    libQorCatSSL.so.<major>
#     lib/libGZIPToolKit.so          the compression toolkit the library
#                                    links to
#   development (libqorcatssl-dev)
#     lib/libQorCatSSL.so            the link for linking
#     include/qorcatssl.h
#     lib/cmake/QorCatSSL/           find_package(QorCatSSL) ->
#                                    QorCatSSL::QorCatSSL
#     lib/pkgconfig/qorcatssl.pc     pkg-config --cflags --libs qorcatssl
#     share/man/man3/qorcatssl.3.gz
#     share/doc/libqorcatssl-dev/host-message.md
#   tools (qorcatssl-tools)
#     bin/qorcat, bin/qorcat-host    the command-line client and the
#                                    simulator
#     share/qorcatssl/scenarios/     the simulator's scenarios
#     share/doc/qorcatssl-tools/scenario-format.md
#     share/man/man1/qorcat.1.gz, qorcat-host.1.gz
#   test-reader (qorcatssl-test-reader; only when asked for by name:
#   cmake --install BUILD --component test-reader)
#     lib/qorcatssl/test-reader/libQorMSR32.so
#                                    the substitute card reader, in a
#                                    directory the library does not search,
#                                    so that it never stands in for a real
#                                    reader by accident
#
# (lib is GNUInstallDirs' CMAKE_INSTALL_LIBDIR: lib/x86_64-linux-gnu when the
# build is configured for the prefix /usr.) The static helpers (the layer
# libraries qorcat_*, and qorcat_hostsim) are linked into the library and
# the tools and are not installed.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME runtime)
set(QORCAT_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/QorCatSSL)
set(QORCAT_TEST_READER_DIR ${CMAKE_INSTALL_LIBDIR}/qorcatssl/test-reader)

# The library's file carries the full version; its SONAME only the major
# one, which changes when the exports' binary interface does.
set_target_properties(QorCatSSL PROPERTIES
  VERSION ${PROJECT_VERSION}
  SOVERSION ${PROJECT_VERSION_MAJOR})

# The installed library finds libGZIPToolKit.so next to it, both when a
# program is linked against it and when it is loaded, and the tools find
# both libraries, wherever the prefix is. LD_LIBRARY_PATH still comes first,
# so a real toolkit can take the substitute's place. The library loads the
# card reader by bare name, and its RUNPATH is searched for that too: this
# is why no card reader is ever installed beside it.
file(RELATIVE_PATH QORCAT_LIBDIR_FROM_BINDIR
     ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
set_target_properties(QorCatSSL PROPERTIES INSTALL_RPATH "$ORIGIN")
set_target_properties(qorcat qorcat-host PROPERTIES
  INSTALL_RPATH "$ORIGIN/${QORCAT_LIBDIR_FROM_BINDIR}")

install(TARGETS QorCatSSL
  EXPORT QorCatSSLTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    COMPONENT runtime
    NAMELINK_COMPONENT development
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS GZIPToolKit
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime)
install(TARGETS QorMSR32
  LIBRARY DESTINATION ${QORCAT_TEST_READER_DIR}
    COMPONENT test-reader EXCLUDE_FROM_ALL)
install(TARGETS qorcat qorcat-host
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/scenarios/
  DESTINATION ${CMAKE_INSTALL_DATADIR}/qorcatssl/scenarios COMPONENT tools)
install(FILES ${PROJECT_SOURCE_DIR}/docs/scenario-format.md
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/qorcatssl-tools
  COMPONENT tools)
install(FILES ${PROJECT_SOURCE_DIR}/include/qorcatssl.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)
install(FILES ${PROJECT_SOURCE_DIR}/docs/host-message.md
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/libqorcatssl-dev
  COMPONENT development)
add_subdirectory(${PROJECT_SOURCE_DIR}/docs/man ${PROJECT_BINARY_DIR}/docs/man)

# CMake package.
install(EXPORT QorCatSSLTargets
  NAMESPACE QorCatSSL::
  DESTINATION ${QORCAT_CMAKE_PACKAGE_DIR}
  COMPONENT development)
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
  DESTINATION ${QORCAT_CMAKE_PACKAGE_DIR}
  COMPONENT development)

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
" COMPONENT development)

include(cmake/QorCatSSLPackages.cmake)
