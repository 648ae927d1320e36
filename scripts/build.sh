#!/usr/bin/env bash
# Configures and builds one target: scripts/build.sh x86_64|i686 [extra cmake args].
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
arch=${1:?x86_64 or i686}; shift
cmake -S "$top" -B "$top/build/$arch" -G Ninja \
      -DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchain-$arch-w64-mingw32.cmake" "$@" >/dev/null
cmake --build "$top/build/$arch"
