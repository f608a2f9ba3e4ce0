#!/bin/sh
# Cross-builds the Windows program and its tests into build-windows-tests/ and runs every test
# under wine: the unit tests, and the end-to-end tests of dorvcfg.exe in tmux. Installs what
# the machine lacks (MinGW-w64, wine, GoogleTest's sources, tmux) from the package archive.
set -e
top=$(cd "$(dirname "$0")" && pwd)
sh "$top/tools/install-deps" --windows-tests
cmake -S "$top" -B "$top/build-windows-tests" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64-x86_64.cmake" >/dev/null
cmake --build "$top/build-windows-tests" -j"$(nproc)"
ctest --test-dir "$top/build-windows-tests" --output-on-failure -j"$(nproc)"
