# Cross-compiling the Windows program on a Linux host with mingw-w64:
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#
# The -posix compilers, whose thread model has std::mutex (GoogleTest needs
# it); the C and C++ run-time libraries linked in, so that sweepo.exe is one
# file that needs nothing but Windows. Programs built so run here under wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(SWEEPO_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${SWEEPO_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${SWEEPO_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${SWEEPO_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${SWEEPO_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test programs run under wine, where it is installed.
find_program(SWEEPO_WINE NAMES wine wine64)
if(SWEEPO_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${SWEEPO_WINE})
endif()
