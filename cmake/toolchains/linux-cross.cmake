# What the Linux cross builds share; the toolchain file of an architecture sets
# DORV_CROSS_TRIPLET (the GNU triplet of Debian's cross compilers) and DORV_CROSS_QEMU (the
# user-mode emulator) and includes this file.
set(CMAKE_SYSTEM_NAME Linux)
string(REGEX MATCH "^[^-]+" CMAKE_SYSTEM_PROCESSOR ${DORV_CROSS_TRIPLET})

set(CMAKE_C_COMPILER ${DORV_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${DORV_CROSS_TRIPLET}-g++)

# Headers and libraries come from the cross compilers' directory only; programs from the
# build host.
set(CMAKE_FIND_ROOT_PATH /usr/${DORV_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The tests' programs run under qemu, with the target's C library and C++ run-time from the
# cross compilers' directory (the editor itself is static and needs neither).
find_program(DORV_CROSS_QEMU_PROGRAM NAMES ${DORV_CROSS_QEMU}-static ${DORV_CROSS_QEMU})
if(DORV_CROSS_QEMU_PROGRAM)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${DORV_CROSS_QEMU_PROGRAM} -L /usr/${DORV_CROSS_TRIPLET})
endif()
