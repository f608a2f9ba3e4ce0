#!/bin/sh
# Makes the Windows release zip (./build-windows.sh --zip), checks what it holds, then
# cross-builds the Windows unit tests into build-windows-tests/ and runs every test under
# wine: the unit tests, the end-to-end tests in tmux of the dorvcfg.exe taken out of the zip,
# and the same program in wine's own console window under Xvfb beside the Linux program.
# Installs what the machine lacks (MinGW-w64, wine, GoogleTest's sources, tmux, zip, Xvfb,
# a window manager (evilwm), xdotool, pyte) from the package archive. The wine server of the
# tests' prefix and its background processes are
# ended afterwards.
set -e
top=$(cd "$(dirname "$0")" && pwd)
build=$top/build-windows-tests
sh "$top/tools/install-deps" --windows-tests
end_wine() { "$top/tools/wine-run" --end "$build/wineprefix"; }
trap end_wine EXIT

"$top/build-windows.sh" --zip
version=$(sed -n 's/^project(dorvcfg VERSION \([0-9.]*\) .*/\1/p' "$top/CMakeLists.txt")
zip=$top/build-windows/dorvcfg-$version-windows-x64.zip
echo "test-windows: checking $(basename "$zip")"
unpacked=$build/from-zip
rm -rf "$unpacked"
mkdir -p "$unpacked"
(cd "$unpacked" && unzip -q "$zip")
sh "$top/tools/check-windows-zip" "$unpacked" "$version"

# The Linux program that the console window's screens are compared with: the one ./test.sh
# has just built, else one built here.
linux=$top/build/dorvcfg
if [ ! -x "$linux" ]; then
    echo "test-windows: building the Linux program to compare with in build-windows-tests/linux/"
    cmake -S "$top" -B "$build/linux" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
    cmake --build "$build/linux" -j8 --target dorvcfg >/dev/null
    linux=$build/linux/dorvcfg
fi

echo "test-windows: configuring the Windows tests in build-windows-tests/"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64-x86_64.cmake" \
    -DDORV_WINDOWS_PROGRAM="$unpacked/dorvcfg.exe" -DDORV_LINUX_PROGRAM="$linux" >/dev/null
# The prefix made and its server started once, before the build's test discovery and the
# tests run programs in it in parallel.
echo "test-windows: making the wine prefix ready"
"$top/tools/wine-run" "$build/wineprefix"
echo "test-windows: building the Windows unit tests"
cmake --build "$build" -j"$(nproc)" >"$build/build.log" 2>&1 || { tail -n 40 "$build/build.log"; exit 1; }
count=$(ctest --test-dir "$build" -N | sed -n 's/^Total Tests: //p')
echo "test-windows: running $count tests under wine (the end-to-end ones on the zip's dorvcfg.exe)"
sh "$top/tools/run-ctest" "$build"
