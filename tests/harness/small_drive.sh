#!/usr/bin/env bash
# A drive with almost no room, for the engine's full-disk test: a 2 MiB tmpfs mounted
# at DIR and mapped as drive G: of the test prefix PFX (needs root; WINE_SH is the
# harness, ROOT its folder).
#
#   small_drive.sh start DIR WINE_SH ROOT PFX   (makes the prefix if it is not there)
#   small_drive.sh stop DIR WINE_SH ROOT PFX
#
# Without the right to mount, start leaves DIR/.unavailable and the test skips.
set -euo pipefail
cmd=${1:?start or stop}; dir=${2:?folder}; wine_sh=${3:?harness}; root=${4:?harness folder}; pfx=${5:?prefix}
prefix="$root/prefixes/$pfx"

stop() {
    rm -f "$prefix/dosdevices/g:"
    if mountpoint -q "$dir" 2>/dev/null; then umount "$dir"; fi
}

case "$cmd" in
    start)
        "$wine_sh" prefix "$root" "$pfx" >/dev/null
        stop
        mkdir -p "$dir"
        rm -f "$dir/.unavailable"
        if mount -t tmpfs -o size=2m tmpfs "$dir" 2>/dev/null; then
            ln -sfn "$dir" "$prefix/dosdevices/g:"
        else
            touch "$dir/.unavailable"
        fi
        ;;
    stop) stop ;;
    *) echo "usage: small_drive.sh start|stop DIR WINE_SH ROOT PFX" >&2; exit 2 ;;
esac
