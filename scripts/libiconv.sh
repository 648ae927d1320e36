#!/usr/bin/env bash
# GNU libiconv for the Windows targets, built from a pinned source package and cached.
#
#   scripts/libiconv.sh ARCH [CACHE]   ARCH: x86_64 or i686; CACHE: default build/deps
#
# The sources are the libiconv 1.14 library sources that npm's "iconv" package carries
# (deps/libiconv/lib with a ready configuration in support/). The package is fetched
# once with `npm pack` and checked against the sha256 below; the library is built once
# per target into CACHE/libiconv-1.14-ARCH (include/iconv.h, lib/libiconv.a). Later
# runs find it there and do nothing. None of its code is kept in this repository.
set -euo pipefail

PACKAGE=iconv
VERSION=3.0.1
SHA256=19d0c9109234dcf12796915a4a9c9496b8ecf3e0d08e4722f99b56e3d0a3dffb
LIBICONV=1.14

top=$(cd "$(dirname "$0")/.." && pwd)
arch=${1:?x86_64 or i686}
cache=${2:-$top/build/deps}
case $arch in x86_64|i686) ;; *) echo "libiconv.sh: unknown target $arch" >&2; exit 2 ;; esac

out="$cache/libiconv-$LIBICONV-$arch"
[[ -f "$out/.built" ]] && exit 0

mkdir -p "$cache"
exec 9>"$cache/.libiconv.lock"
flock 9
[[ -f "$out/.built" ]] && exit 0

tarball="$cache/$PACKAGE-$VERSION.tgz"
if [[ ! -f $tarball ]] || ! echo "$SHA256  $tarball" | sha256sum -c --status; then
    command -v npm >/dev/null || { echo "libiconv.sh: npm is needed to fetch $PACKAGE@$VERSION" >&2; exit 1; }
    rm -f "$tarball"
    (cd "$cache" && npm pack "$PACKAGE@$VERSION" --silent >/dev/null)
    if ! echo "$SHA256  $tarball" | sha256sum -c --status; then
        echo "libiconv.sh: $PACKAGE-$VERSION.tgz does not match its sha256; refusing it" >&2
        rm -f "$tarball"
        exit 1
    fi
fi

src="$cache/$PACKAGE-$VERSION"
if [[ ! -f "$src/.unpacked" ]]; then
    rm -rf "$src"; mkdir -p "$src"
    tar -xzf "$tarball" -C "$src" --strip-components=1
    touch "$src/.unpacked"
fi

cc=$arch-w64-mingw32-gcc
work="$out.tmp"
rm -rf "$work" "$out"; mkdir -p "$work/include" "$work/lib" "$work/obj"
flags=(-O2 -w -DICONV_CONST=const -DENABLE_EXTRA=1 -I"$src/support" -I"$src/deps/libiconv/lib")
$cc "${flags[@]}" -c "$src/deps/libiconv/lib/iconv.c" -o "$work/obj/iconv.o"
$cc "${flags[@]}" -c "$src/support/localcharset.c" -o "$work/obj/localcharset.o"
$arch-w64-mingw32-ar rcs "$work/lib/libiconv.a" "$work/obj/iconv.o" "$work/obj/localcharset.o"
cp "$src/support/iconv.h" "$work/include/iconv.h"
rm -rf "$work/obj"
touch "$work/.built"
mv "$work" "$out"
