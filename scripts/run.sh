#!/usr/bin/env bash
# Installs what is needed, builds the 64-bit program and runs it under Wine in a
# prefix of its own (build/x86_64/wine). With no display, the program runs under
# Xvfb and a screenshot of it is written to build/screenshot.png.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh" x86_64
root="$top/build/x86_64/wine"
harness="$top/tests/harness/wine.sh"
exe="$top/build/x86_64/bin/qelmo.exe"

if [[ -n ${DISPLAY:-} ]]; then
    QELMO_DISPLAY=$DISPLAY "$harness" setup "$root"
    "$harness" run "$root" default "$exe"
else
    "$harness" setup "$root"
    "$harness" run "$root" default "$exe" &
    pid=$!
    sleep "${QELMO_SHOT_DELAY:-8}"
    import -display "$(cat "$root/display")" -window root "$top/build/screenshot.png"
    echo "screenshot: $top/build/screenshot.png"
    kill "$pid" 2>/dev/null || true
    "$harness" teardown "$root"
fi
