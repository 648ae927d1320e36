#!/usr/bin/env bash
# A drive with almost no room, for the engine's full-disk test: a 2 MiB tmpfs mounted
# at DIR and mapped as drive G: of the test prefix PREFIX (needs root).
#
#   small_drive.sh start DIR PREFIX
#   small_drive.sh stop DIR PREFIX
#
# Without the right to mount, start leaves DIR/.unavailable and the test skips.
set -euo pipefail
cmd=${1:?start or stop}; dir=${2:?folder}; prefix=${3:?prefix}

stop() {
    rm -f "$prefix/dosdevices/g:"
    if mountpoint -q "$dir" 2>/dev/null; then umount "$dir"; fi
}

case "$cmd" in
    start)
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
    *) echo "usage: small_drive.sh start|stop DIR PREFIX" >&2; exit 2 ;;
esac
