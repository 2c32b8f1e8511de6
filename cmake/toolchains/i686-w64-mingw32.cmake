# Cross build for 32-bit Windows with Debian's MinGW-w64 (posix-thread
# compilers, so std::mutex and std::thread work). The C++ and GCC runtimes
# are linked statically: the DLLs need only Windows' own libraries and the
# project's own DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(QORCAT_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${QORCAT_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QORCAT_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${QORCAT_MINGW_PREFIX}-windres)
set(CMAKE_DLLTOOL ${QORCAT_MINGW_PREFIX}-dlltool)

set(CMAKE_FIND_ROOT_PATH /usr/${QORCAT_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# -static makes the linker take libwinpthread, libstdc++ and libgcc from
# their archives for executables and DLLs alike.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Programs built here run under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
