# The Windows package: a ZIP that CPack makes in the 32-bit cross build
# (cpack -G ZIP in build-windows), QorCatSSL-<version>-windows.zip, holding
# the 32-bit build and, when QORCAT_PACKAGE_X64_BUILD_DIR names a finished
# x64 cross build, the x64 build beside it:
#
#   x86/QorCatSSL.dll, x86/GZIPToolKit.dll   the 32-bit library and toolkit
#   x86/QorCatSSL.lib                        import library (dlltool, from
#                                            the .def: the stdcall names keep
#                                            their "@n" for the callers)
#   x86/QorCatSSL.def                        the module-definition file
#   x64/QorCatSSL.dll, x64/GZIPToolKit.dll   the same for x64, where the
#   x64/QorCatSSL.lib, x64/QorCatSSL.def     names have no "@n"
#   include/qorcatssl.h                      one header for both
#   bindings/                                C#, Python and VB6/VBA
#   test-reader/x86/QorMSR32.dll             the substitute card reader for
#   test-reader/x64/QorMSR32.dll             each, kept apart so it never
#                                            stands in for a real one by
#                                            accident
#   README-windows.txt, host-message.md, LICENSE
#
# Each cross build installs its own architecture's files (and the shared
# ones); CPack installs both projects into one tree, each stripped by its
# own build's strip.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(QORCAT_WINDOWS_ARCH x64)
else()
  set(QORCAT_WINDOWS_ARCH x86)
endif()
install(TARGETS QorCatSSL GZIPToolKit
        RUNTIME DESTINATION ${QORCAT_WINDOWS_ARCH})
install(FILES $<TARGET_LINKER_FILE:QorCatSSL>
        DESTINATION ${QORCAT_WINDOWS_ARCH} RENAME QorCatSSL.lib)
install(FILES ${QORCAT_EXPORTS_DEF}
        DESTINATION ${QORCAT_WINDOWS_ARCH} RENAME QorCatSSL.def)
install(TARGETS QorMSR32
        RUNTIME DESTINATION test-reader/${QORCAT_WINDOWS_ARCH})
install(FILES ${PROJECT_SOURCE_DIR}/include/qorcatssl.h DESTINATION include)
install(FILES
  ${PROJECT_SOURCE_DIR}/bindings/QorCatSsl.cs
  ${PROJECT_SOURCE_DIR}/bindings/qorcatssl.py
  ${PROJECT_SOURCE_DIR}/bindings/QorCatSSL.bas
  DESTINATION bindings)
install(FILES ${PROJECT_SOURCE_DIR}/docs/README-windows.txt
              ${PROJECT_SOURCE_DIR}/docs/host-message.md
              ${PROJECT_SOURCE_DIR}/LICENSE
        DESTINATION .)

set(QORCAT_PACKAGE_X64_BUILD_DIR "" CACHE PATH
    "A finished x64 cross build whose files the 32-bit build's ZIP holds too")
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};QorCatSSL;ALL;/")
if(QORCAT_PACKAGE_X64_BUILD_DIR)
  list(APPEND CPACK_INSTALL_CMAKE_PROJECTS
       "${QORCAT_PACKAGE_X64_BUILD_DIR};QorCatSSL;ALL;/")
endif()
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME QorCatSSL)
set(CPACK_PACKAGE_VENDOR QorCatSSL)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_SYSTEM_NAME windows)
set(CPACK_PACKAGE_FILE_NAME QorCatSSL-${PROJECT_VERSION}-windows)
# The files sit at the top of the archive, not in a directory of its name.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
# The DLLs ship without their debugging information.
set(CPACK_STRIP_FILES ON)
include(CPack)
