#!/usr/bin/env bash
# Takes the README's screenshots from the running program under Wine and Xvfb:
# docs/screenshot.png (the main window after start, the real program) and
# docs/pages/*.png (each of the seven pages, filled with sample values).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/build.sh" x86_64 >/dev/null
build="$top/build/x86_64"
root="$build/wine"
harness="$top/tests/harness/wine.sh"
"$harness" setup "$root"
trap '"$harness" teardown "$root"' EXIT
rm -rf "$build/screens-out"
# Y: is the build tree inside the prefix.
"$harness" run "$root" default "$build/bin/screens.exe" 'Y:\screens-out'
mkdir -p "$top/docs/pages"
# The window is centred on the 1024 x 768 screen: 888 x 682 from (68, 43).
crop=888x682+68+43
convert "$build/screens-out/main.bmp" -crop $crop +repage "$top/docs/screenshot.png"
for f in "$build"/screens-out/page-*.bmp "$build"/screens-out/message-box.bmp; do
    convert "$f" -crop $crop +repage "$top/docs/pages/$(basename "${f%.bmp}").png"
done
ls -l "$top/docs/screenshot.png" "$top"/docs/pages/
