#!/usr/bin/env bash
# Installs what is needed, builds the 64-bit program and runs its demo build under
# Wine in a prefix of its own (build/x86_64/demo-wine), against a demo site on
# 127.0.0.1:28936 (scripts/demo_site.py: a catalogue and a few small images), so the
# whole main road can be tried without touching this machine: whatever the program
# writes lies in the Wine prefix.
#
# With a display, the program is shown for the user to click. Without one, it runs
# under Xvfb and a walk program (tests/driver/demo_walk.cpp) drives it through the
# main road as a user would: start, the three checks, next, the backup options, the
# catalogue, an install click, the download to 100.00%, the restart countdown and its
# "取消" (nothing is staged), then the tools check, the tools page and the data backup
# window. Each step is printed as it passes, with the figures the window shows; a
# picture of each page and of the two dialogs goes to build/demo/ (PNG); the last line
# says success or failure, and so does the exit code.
# QELMO_NO_BUILD=1 skips the install and build steps.
set -euo pipefail
# A step that fails stops the run and says which (never a run that ends without a word).
trap 'rc=$?; echo "run: FAILED: the step at scripts/run.sh line $LINENO ended with code $rc: $BASH_COMMAND" >&2' ERR
top=$(cd "$(dirname "$0")/.." && pwd)
if [[ -z ${QELMO_NO_BUILD:-} ]]; then
    "$top/scripts/install-deps.sh"
    "$top/scripts/build.sh" x86_64
fi
build="$top/build/x86_64"
root="$build/demo-wine"
harness="$top/tests/harness/wine.sh"
bin="$build/bin"
program="$bin/qelmo_demo.exe"

python3 "$top/scripts/demo_site.py" 28936 >/dev/null 2>&1 &
site=$!
trap 'kill "$site" 2>/dev/null || true' EXIT

if [[ -n ${DISPLAY:-} ]]; then
    QELMO_DISPLAY=$DISPLAY "$harness" setup "$root" default
    "$harness" run "$root" default "$program"
    exit 0
fi

# The walk writes into the build tree, which is drive Y: in the prefix.
work="$build/demo-walk"
pictures="$top/build/demo"
rm -rf "$work" "$pictures"
mkdir -p "$work" "$pictures"
"$harness" setup "$root" default
trap 'kill "$site" 2>/dev/null || true; "$harness" teardown "$root"' EXIT
echo "run: the demo program under Wine and Xvfb, against the demo site on 127.0.0.1:28936"
"$harness" run "$root" default "$bin/demo_walk.exe" 'Y:\demo-walk' >"$work/wine.log" 2>&1 &
walk=$!
# The walk's lines as it writes them.
while [[ ! -e $work/walk.log ]] && kill -0 "$walk" 2>/dev/null; do sleep 0.2; done
if [[ -e $work/walk.log ]]; then tail -n +1 -s 0.2 -f --pid="$walk" "$work/walk.log"; fi
rc=0
wait "$walk" || rc=$?

expected=(page-1-home page-2-reinstall-check page-3-backup-options page-4-catalogue page-5-download
          countdown page-6-tools-check page-7-tools data-backup)
missing=()
for name in "${expected[@]}"; do
    if [[ -s $work/$name.bmp ]] && convert "$work/$name.bmp" "$pictures/$name.png" 2>/dev/null; then :
    else missing+=("$name"); fi
done
[[ -s $work/failure.bmp ]] && convert "$work/failure.bmp" "$pictures/failure.png" 2>/dev/null || true

if [[ $rc -eq 0 ]] && grep -q '^demo walk: success' "$work/walk.log" 2>/dev/null && ((${#missing[@]} == 0)); then
    echo "run: success: the main road was walked; ${#expected[@]} pictures in build/demo/"
    exit 0
fi
[[ -s $work/wine.log ]] && { echo "--- output of the walk under Wine:"; cat "$work/wine.log"; }
((${#missing[@]} == 0)) || echo "run: pictures missing: ${missing[*]}"
echo "run: FAILED (walk exit code $rc); what was reached is in build/demo/"
exit 1
