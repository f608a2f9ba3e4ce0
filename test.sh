#!/bin/sh
# Builds everything and runs every test: the unit tests and the end-to-end tests in tmux, then
# the same for the Windows program, cross-built, packed into its zip and run under wine
# (test-windows.sh), and for the ARM programs (arm64, armhf), cross-built and run under qemu
# (test-arm.sh). Each phase says what it does; each test run ends with the tests it skipped
# and why.
set -e
top=$(cd "$(dirname "$0")" && pwd)
sh "$top/tools/install-deps" --tests
echo "test: configuring build/"
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON >/dev/null
echo "test: building the program and its tests"
cmake --build "$top/build" -j"$(nproc)" >"$top/build/build.log" 2>&1 ||
    { tail -n 40 "$top/build/build.log"; exit 1; }
count=$(ctest --test-dir "$top/build" -N | sed -n 's/^Total Tests: //p')
echo "test: running $count tests"
sh "$top/tools/run-ctest" "$top/build"
echo "test: the Windows program"
"$top/test-windows.sh"
echo "test: the ARM programs"
"$top/test-arm.sh"
