#!/usr/bin/env bash
# Real input in one prefix while another prefix shows a window: a window of the
# "winxp" prefix is opened after the default prefix's desktop is up (so on a shared
# X screen the winxp desktop would lie on top of it), then the real mouse click on
# the tray icon must still reach the program in the default prefix.
#   input_isolation_test.sh WINE_SH ROOT E2E_TESTS_EXE [DEFAULT_PFX XP_PFX]
# (the prefixes of kind "default" and "winxp" to use; default: those two names)
set -uo pipefail
harness=$1 root=$2 exe=$3 default=${4:-default} winxp=${5:-winxp}
pids=()
cleanup() {
    local p
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
    wait 2>/dev/null
}
trap cleanup EXIT
# Both prefixes are made first, so the waits below are for the windows alone.
"$harness" prefix "$root" "$default" >/dev/null || exit 1
"$harness" prefix "$root" "$winxp" >/dev/null || exit 1
"$harness" run "$root" "$default" notepad.exe >/dev/null 2>&1 &
pids+=($!)
sleep 3
"$harness" run "$root" "$winxp" notepad.exe >/dev/null 2>&1 &
pids+=($!)
sleep 3
out=$("$harness" run "$root" "$default" "$exe" --gtest_filter='MainWindowE2E.ARealLeftClickOnTheTrayIconShowsTheWindow' 2>&1)
rc=$?
# notepad ends with its prefix's server at teardown; end the two started here now.
"$harness" run "$root" "$default" taskkill.exe /f /im notepad.exe >/dev/null 2>&1
"$harness" run "$root" "$winxp" taskkill.exe /f /im notepad.exe >/dev/null 2>&1
echo "$out" | iconv -f GBK -t UTF-8 -c | tail -n 15
if [[ $rc -ne 0 ]]; then echo "0 passed, 1 failed"; exit 1; fi
echo "1 passed, 0 failed"
