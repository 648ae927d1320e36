#!/usr/bin/env bash
# Installs what is needed, builds the 64-bit program and runs its demo build under
# Wine in a prefix of its own (build/x86_64/demo-wine), against a demo site on
# 127.0.0.1:28936 (scripts/demo_site.py: a catalogue and a few small images), so the
# whole main road can be tried without touching this machine: the reinstall at its
# end changes only the Wine prefix. With no display, the program runs under
# Xvfb: the script reports the main window it shows, writes a screenshot
# (build/screenshot.png, or $QELMO_SHOT) and ends the program.
# QELMO_NO_BUILD=1 skips the install and build steps.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
if [[ -z ${QELMO_NO_BUILD:-} ]]; then
    "$top/scripts/install-deps.sh"
    "$top/scripts/build.sh" x86_64
fi
root="$top/build/x86_64/demo-wine"
harness="$top/tests/harness/wine.sh"
bin="$top/build/x86_64/bin"
shot=${QELMO_SHOT:-$top/build/screenshot.png}
program="$bin/qelmo_demo.exe"

python3 "$top/scripts/demo_site.py" 28936 2>/dev/null &
site=$!

if [[ -n ${DISPLAY:-} ]]; then
    QELMO_DISPLAY=$DISPLAY "$harness" setup "$root" default
    trap 'kill "$site" 2>/dev/null || true' EXIT
    "$harness" run "$root" default "$program"
    exit 0
fi

"$harness" setup "$root" default
trap 'kill "$site" 2>/dev/null || true; "$harness" teardown "$root"' EXIT
"$harness" run "$root" default "$program" &
pid=$!
"$harness" run "$root" default "$bin/window_info.exe" "Qelmo一键重装系统" 60000 | iconv -f GBK -t UTF-8 | tr -d '\r'
sleep 2  # let it finish painting
import -display "$("$harness" display "$root" default)" -window root "$shot"
echo "screenshot: $shot"
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
