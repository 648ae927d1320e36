#!/usr/bin/env bash
# The README's run command, headless: the program it starts shows its main window
# with the product's caption at 888 x 682, and a screenshot is written.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
shot=$(mktemp -d)/shot.png
out=$(QELMO_NO_BUILD=1 QELMO_SHOT="$shot" DISPLAY= bash "$top/scripts/run.sh" 2>&1) || { echo "$out"; exit 1; }
echo "$out"
grep -qx 'Qelmo一键重装系统 888x682' <<<"$out" || { echo "FAIL: main window not reported as expected"; exit 1; }
[[ -s $shot ]] || { echo "FAIL: no screenshot"; exit 1; }
echo "1 passed, 0 failed"
