# The cross build of the Windows program (vextool.exe) with mingw-w64:
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw64.cmake
# The program is linked statically, so that it needs only the system's DLLs.
# SPDX-License-Identifier: MIT
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VEXTOOL_MINGW x86_64-w64-mingw32)
# The POSIX thread model: GoogleTest, built for the tests, wants std::mutex,
# which the win32 one lacks; the threads library is linked in statically.
set(CMAKE_C_COMPILER ${VEXTOOL_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VEXTOOL_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${VEXTOOL_MINGW}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${VEXTOOL_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
