#!/bin/sh
# Builds the editor for Windows at build-windows/dorvcfg.exe: one self-contained program for
# the Windows console, cross-built with MinGW-w64.
set -e
top=$(cd "$(dirname "$0")" && pwd)
sh "$top/tools/install-deps" --windows
cmake -S "$top" -B "$top/build-windows" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64-x86_64.cmake" -DBUILD_TESTING=OFF >/dev/null
cmake --build "$top/build-windows" -j"$(nproc)" --target dorvcfg >/dev/null
