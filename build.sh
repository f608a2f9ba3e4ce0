#!/bin/sh
# Builds the editor at build/dorvcfg. Installs what the build needs (a C++ compiler, CMake and
# make) when the machine lacks it; the tests are not built (./test.sh builds them).
#
# With --arch arm64 or --arch armhf it cross-builds the static program for 64-bit or 32-bit
# ARM Linux (the Raspberry Pi and other boards) at build-<arch>/dorvcfg instead, with Debian's
# cross compilers (installed when missing) and the toolchain file of cmake/toolchains/.
set -e
top=$(cd "$(dirname "$0")" && pwd)
case "${1:-}" in
--arch)
    case "${2:-}" in
    arm64) toolchain=aarch64-linux-gnu ;;
    armhf) toolchain=arm-linux-gnueabihf ;;
    *)
        echo "build: --arch takes arm64 or armhf" >&2
        exit 2
        ;;
    esac
    sh "$top/tools/install-deps" --arm
    echo "build: configuring build-$2/ ($toolchain)"
    cmake -S "$top" -B "$top/build-$2" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF \
        -DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchains/$toolchain.cmake" >/dev/null
    echo "build: building build-$2/dorvcfg"
    cmake --build "$top/build-$2" -j"$(nproc)" --target dorvcfg >/dev/null
    exit 0
    ;;
"") ;;
*)
    echo "usage: $0 [--arch arm64|armhf]" >&2
    exit 2
    ;;
esac
sh "$top/tools/install-deps"
echo "build: configuring build/"
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
echo "build: building build/dorvcfg"
cmake --build "$top/build" -j"$(nproc)" --target dorvcfg >/dev/null
