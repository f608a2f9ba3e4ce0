# Cross-building the editor for 64-bit ARM Linux (arm64, aarch64: the Raspberry Pi 3 and later
# on a 64-bit system, other ARMv8 boards) with Debian's cross compilers. Where the tests run a
# program, qemu's user-mode emulator runs it on the build host.
set(DORV_CROSS_TRIPLET aarch64-linux-gnu)
set(DORV_CROSS_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
