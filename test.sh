#!/bin/sh
# Builds everything and runs every test: the unit tests and the end-to-end tests in tmux, then
# the same for the Windows program, cross-built and run under wine (test-windows.sh).
set -e
top=$(cd "$(dirname "$0")" && pwd)
sh "$top/tools/install-deps" --tests
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$top/build" -j"$(nproc)"
ctest --test-dir "$top/build" --output-on-failure -j"$(nproc)"
"$top/test-windows.sh"
