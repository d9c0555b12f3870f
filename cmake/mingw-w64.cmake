# Cross-builds for 64-bit Windows with Debian's mingw-w64. The posix-thread compilers are the ones
# Qt for Windows is built with, so the program and Qt share one C++ runtime.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TINTARA_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TINTARA_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TINTARA_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${TINTARA_MINGW_TRIPLET}-windres)

# Libraries and headers come from the mingw-w64 sysroot and the Qt prefix only; programs (moc, rcc)
# are the host's.
set(CMAKE_FIND_ROOT_PATH /usr/${TINTARA_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# The Qt prefix is given by CMAKE_PREFIX_PATH, outside the sysroot.
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
