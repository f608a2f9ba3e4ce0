# Cross-building the editor for 64-bit Windows with the MinGW-w64 compilers of the build host.
# The result runs natively in a Windows console; where the tests run it, the emulator below
# (wine) runs it on the build host.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(DORV_MINGW_PREFIX x86_64-w64-mingw32)
# The compilers of the POSIX thread model where the host has them: GoogleTest needs std::mutex,
# which the Win32 thread model's library lacks. The program itself starts no thread, and
# -static links the threads' small library into it.
find_program(DORV_MINGW_CXX NAMES ${DORV_MINGW_PREFIX}-g++-posix ${DORV_MINGW_PREFIX}-g++)
find_program(DORV_MINGW_CC NAMES ${DORV_MINGW_PREFIX}-gcc-posix ${DORV_MINGW_PREFIX}-gcc)
set(CMAKE_C_COMPILER ${DORV_MINGW_CC})
set(CMAKE_CXX_COMPILER ${DORV_MINGW_CXX})
set(CMAKE_RC_COMPILER ${DORV_MINGW_PREFIX}-windres)

# Headers and libraries come from the MinGW-w64 sysroot only; programs from the build host.
set(CMAKE_FIND_ROOT_PATH /usr/${DORV_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
