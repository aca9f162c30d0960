# Cross-builds for 64-bit Windows with Debian's MinGW-w64 toolchain (g++-mingw-w64-x86-64-posix:
# the POSIX thread model, which std::thread and std::mutex need).
# MOTA_WINDOWS_PREFIX: where the cross-built libraries are (scripts/build-windows.sh).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(MOTA_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MOTA_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MOTA_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${MOTA_MINGW}-windres)
set(CMAKE_AR /usr/bin/${MOTA_MINGW}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB /usr/bin/${MOTA_MINGW}-ranlib CACHE FILEPATH "")

# Try-compiles re-read this file; they need the prefix as well.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES MOTA_WINDOWS_PREFIX)
set(CMAKE_FIND_ROOT_PATH /usr/${MOTA_MINGW})
if(MOTA_WINDOWS_PREFIX)
  list(PREPEND CMAKE_FIND_ROOT_PATH ${MOTA_WINDOWS_PREFIX})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
