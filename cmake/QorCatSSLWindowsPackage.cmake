# The Windows package: a ZIP that CPack makes of the cross build
# (cpack -G ZIP in build-windows), QorCatSSL-<version>-win32.zip:
#
#   bin/QorCatSSL.dll, bin/GZIPToolKit.dll   the library and its toolkit
#   lib/QorCatSSL.lib                        import library (dlltool, from
#                                            the .def: the stdcall names keep
#                                            their "@n" for the callers)
#   lib/QorCatSSL.def                        the module-definition file
#   include/qorcatssl.h
#   bindings/                                C#, Python and VB6/VBA
#   test-reader/QorMSR32.dll                 the substitute card reader, kept
#                                            apart so it never stands in for
#                                            a real one by accident
#   README-windows.txt, host-message.md, LICENSE
install(TARGETS QorCatSSL GZIPToolKit RUNTIME DESTINATION bin)
install(FILES $<TARGET_LINKER_FILE:QorCatSSL>
        DESTINATION lib RENAME QorCatSSL.lib)
install(FILES ${PROJECT_SOURCE_DIR}/src/frame/exports.def
        DESTINATION lib RENAME QorCatSSL.def)
install(FILES ${PROJECT_SOURCE_DIR}/include/qorcatssl.h DESTINATION include)
install(FILES
  ${PROJECT_SOURCE_DIR}/bindings/QorCatSsl.cs
  ${PROJECT_SOURCE_DIR}/bindings/qorcatssl.py
  ${PROJECT_SOURCE_DIR}/bindings/QorCatSSL.bas
  DESTINATION bindings)
install(TARGETS QorMSR32 RUNTIME DESTINATION test-reader)
install(FILES ${PROJECT_SOURCE_DIR}/docs/README-windows.txt
              ${PROJECT_SOURCE_DIR}/docs/host-message.md
              ${PROJECT_SOURCE_DIR}/LICENSE
        DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME QorCatSSL)
set(CPACK_PACKAGE_VENDOR QorCatSSL)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_SYSTEM_NAME win32)
set(CPACK_PACKAGE_FILE_NAME QorCatSSL-${PROJECT_VERSION}-win32)
# The files sit at the top of the archive, not in a directory of its name.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
# The DLLs ship without their debugging information.
set(CPACK_STRIP_FILES ON)
include(CPack)
