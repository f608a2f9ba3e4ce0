#!/bin/sh
# Builds the editor at build/dorvcfg. Installs what the build needs (a C++ compiler, CMake and
# make) when the machine lacks it; the tests are not built (./test.sh builds them).
set -e
top=$(cd "$(dirname "$0")" && pwd)
sh "$top/tools/install-deps"
echo "build: configuring build/"
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
echo "build: building build/dorvcfg"
cmake --build "$top/build" -j"$(nproc)" --target dorvcfg >/dev/null
