#!/bin/sh
# Cross-builds the Windows program and its tests into build-windows-tests/ and runs every test
# under wine: the unit tests, and the end-to-end tests of dorvcfg.exe in tmux. Installs what
# the machine lacks (MinGW-w64, wine, GoogleTest's sources, tmux) from the package archive.
# The wine server of the tests' prefix and its background processes are ended afterwards.
set -e
top=$(cd "$(dirname "$0")" && pwd)
build=$top/build-windows-tests
sh "$top/tools/install-deps" --windows-tests
end_wine() {
    server=/usr/lib/wine/wineserver64
    [ -x "$server" ] || server=$(command -v wineserver64 || command -v wineserver || echo true)
    # -k only asks the server to end: wait for it, so that no later start finds it on its way
    # out (a program that then starts a server of its own gives it its output to hold).
    WINEPREFIX=$build/wineprefix "$server" -k 2>/dev/null || true
    WINEPREFIX=$build/wineprefix "$server" -w 2>/dev/null || true
}
trap end_wine EXIT
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64-x86_64.cmake" >/dev/null
cmake --build "$build" -j"$(nproc)"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
