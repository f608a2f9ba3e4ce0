#!/bin/sh
# Builds the editor at build/dorvcfg.
set -e
top=$(cd "$(dirname "$0")" && pwd)
sh "$top/tools/install-deps"
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$top/build" -j"$(nproc)" --target dorvcfg >/dev/null
