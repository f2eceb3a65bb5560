# Cross build of the Windows programs with Debian's mingw-w64 (x86_64, posix threads, static runtime).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(POND_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${POND_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${POND_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${POND_MINGW}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${POND_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No mingw runtime DLLs to ship: libgcc, libstdc++ and winpthreads go into each program.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Tests run under Wine.
find_program(POND_WINE NAMES wine wine64)
if(POND_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${POND_WINE})
endif()
