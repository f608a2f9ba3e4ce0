#!/bin/sh
# Builds the editor for Windows at build-windows/dorvcfg.exe: one self-contained program for
# the Windows console, cross-built with MinGW-w64 (a release build, with its version resource
# and application manifest). With --zip it also makes the release archive
# build-windows/dorvcfg-VERSION-windows-x64.zip: dorvcfg.exe, README.txt (the user's part of
# the README) and LICENSE.txt, both with CR LF line ends.
set -e
top=$(cd "$(dirname "$0")" && pwd)
build=$top/build-windows
zip=0
case "${1:-}" in
--zip) zip=1 ;;
"") ;;
*)
    echo "usage: $0 [--zip]" >&2
    exit 2
    ;;
esac
if [ $zip = 1 ]; then
    sh "$top/tools/install-deps" --windows-zip
else
    sh "$top/tools/install-deps" --windows
fi
echo "build-windows: configuring (MinGW-w64, release) in build-windows/"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64-x86_64.cmake" -DBUILD_TESTING=OFF >/dev/null
echo "build-windows: building dorvcfg.exe"
cmake --build "$build" -j"$(nproc)" --target dorvcfg >/dev/null
[ $zip = 1 ] || exit 0

version=$(sed -n 's/^project(dorvcfg VERSION \([0-9.]*\) .*/\1/p' "$top/CMakeLists.txt")
name=dorvcfg-$version-windows-x64
echo "build-windows: making $name.zip"
stage=$build/zip/$name
rm -rf "$build/zip" "$build/$name.zip"
mkdir -p "$stage"
cp "$build/dorvcfg.exe" "$stage/dorvcfg.exe"
# CR LF line ends, as Notepad and the console's type expect them.
crlf() { sed 's/\r$//; s/$/\r/' "$1" >"$2"; }
sh "$top/tools/windows-readme" "$top/README.md" "$version" >"$build/zip/README.md.txt"
crlf "$build/zip/README.md.txt" "$stage/README.txt"
crlf "$top/LICENSE" "$stage/LICENSE.txt"
rm "$build/zip/README.md.txt"
# Stored with fixed times, so that the same sources give the same archive.
touch -d "$(git -C "$top" log -1 --format=%cI 2>/dev/null || echo 2026-01-01)" "$stage"/*
(cd "$stage" && zip -q -X "$build/$name.zip" dorvcfg.exe README.txt LICENSE.txt)
echo "build-windows: made build-windows/$name.zip"
