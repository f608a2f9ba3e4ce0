#!/bin/sh
# Cross-builds the editor and its tests for 64-bit and 32-bit ARM Linux (arm64, armhf; or the
# architectures given) into build-<arch>-tests/ and runs them there under qemu's user-mode
# emulator: the unit tests and the end-to-end tests in tmux, on the static ARM program. The
# real-terminal tests run on the build host's own program only (./test.sh), as do the cases
# that would test the emulator instead of the program (each says why it is skipped). Installs
# what the machine lacks (Debian's cross compilers, qemu-user-static, GoogleTest's sources,
# tmux) from the package archive.
set -e
top=$(cd "$(dirname "$0")" && pwd)
sh "$top/tools/install-deps" --arm-tests
[ $# -gt 0 ] || set -- arm64 armhf
for arch in "$@"; do
    case $arch in
    arm64) toolchain=aarch64-linux-gnu ;;
    armhf) toolchain=arm-linux-gnueabihf ;;
    *)
        echo "usage: $0 [arm64] [armhf]" >&2
        exit 2
        ;;
    esac
    build=$top/build-$arch-tests
    echo "test-arm: configuring the $arch tests in build-$arch-tests/"
    cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON \
        -DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchains/$toolchain.cmake" >/dev/null
    echo "test-arm: building the $arch program and its tests"
    cmake --build "$build" -j"$(nproc)" >"$build/build.log" 2>&1 ||
        { tail -n 40 "$build/build.log"; exit 1; }
    count=$(ctest --test-dir "$build" -N | sed -n 's/^Total Tests: //p')
    echo "test-arm: running $count tests under qemu ($arch)"
    sh "$top/tools/run-ctest" "$build"
done
