# Cross build for 32-bit Windows with mingw-w64 (posix thread flavour, for std::mutex).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(BRISOLT_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${BRISOLT_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${BRISOLT_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${BRISOLT_MINGW_PREFIX}-windres)
set(CMAKE_AR ${BRISOLT_MINGW_PREFIX}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${BRISOLT_MINGW_PREFIX}-ranlib CACHE FILEPATH "")
set(CMAKE_OBJDUMP ${BRISOLT_MINGW_PREFIX}-objdump CACHE FILEPATH "")
set(CMAKE_DLLTOOL ${BRISOLT_MINGW_PREFIX}-dlltool CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${BRISOLT_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every binary carries its C++ runtime, libgcc and winpthread inside, so that it needs system
# DLLs only: a DLL that asked for libstdc++-6.dll would not load on a customer's machine.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Windows programs built here run under Wine; tests/wine/run.sh sets up its environment.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tests/wine/run.sh)
