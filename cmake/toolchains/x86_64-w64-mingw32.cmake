# Cross build for 64-bit Windows (x64) with Debian's MinGW-w64, beside the
# 32-bit one in i686-w64-mingw32.cmake: posix-thread compilers, so
# std::mutex and std::thread work, and the C++ and GCC runtimes linked
# statically, so the DLLs need only Windows' own libraries and the
# project's own DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(QORCAT_MINGW_PREFIX x86_64-w64-mingw32)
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

# Programs built here run under Wine's 64-bit loader (Debian keeps it out
# of PATH, in /usr/lib/wine).
find_program(QORCAT_WINE64 NAMES wine64 PATHS /usr/lib/wine)
if(QORCAT_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QORCAT_WINE64})
endif()
