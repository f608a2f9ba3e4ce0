# Cross-building the editor for 32-bit ARM Linux with hardware floating point (armhf: ARMv7,
# the Raspberry Pi 2 and later on a 32-bit system, other ARMv7 boards) with Debian's cross
# compilers, which build for ARMv7 with Thumb-2 and VFPv3. Where the tests run a program,
# qemu's user-mode emulator runs it on the build host.
set(DORV_CROSS_TRIPLET arm-linux-gnueabihf)
set(DORV_CROSS_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
