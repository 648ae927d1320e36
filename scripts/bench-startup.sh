#!/usr/bin/env bash
# Start-up benchmark: the time from process start until the main window is visible
# on the screen, for qelmo.exe and for a bare Win32 program of the same toolchain
# that shows one 888 x 682 window, run interleaved (the order swapped every round)
# in one Wine prefix under Xvfb; prints min/median/max of each and the ratio of the
# medians.
#   scripts/bench-startup.sh [rounds]     (QELMO_NO_BUILD=1: measure the build as it is)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
rounds=${1:-25}
[[ -n ${QELMO_NO_BUILD:-} ]] || "$top/scripts/build.sh" x86_64 >/dev/null
build="$top/build/x86_64"
root="$build/wine-startup"
harness="$top/tests/harness/wine.sh"
bench="$build/bin/startup_bench.exe"
# Y: is the build tree in the prefix.
qelmo='Y:\bin\qelmo.exe'
bare='Y:\bin\bare_window.exe'

"$harness" setup "$root" default
trap '"$harness" teardown "$root"' EXIT

measure() { # EXE
    local ms
    ms=$("$harness" run "$root" default "$bench" "$1" | tr -d '\r' | tail -1)
    [[ $ms =~ ^[0-9.]+$ ]] || { echo "bench-startup: no measure for $1: $ms" >&2; exit 1; }
    echo "$ms"
}

# The first start of each pays for Wine's caches; it is not counted.
measure "$qelmo" >/dev/null
measure "$bare" >/dev/null
qelmo_times=() bare_times=()
for ((i = 1; i <= rounds; i++)); do
    if ((i % 2)); then
        qelmo_times+=("$(measure "$qelmo")"); bare_times+=("$(measure "$bare")")
    else
        bare_times+=("$(measure "$bare")"); qelmo_times+=("$(measure "$qelmo")")
    fi
done

stats() { # values... -> "min median max"
    printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 }
        END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
              printf "%.0f %.0f %.0f\n", v[1], m, v[NR] }'
}
read -r qmin qmed qmax <<< "$(stats "${qelmo_times[@]}")"
read -r bmin bmed bmax <<< "$(stats "${bare_times[@]}")"
echo "rounds: $rounds, process start to main window visible (ms)"
echo "qelmo.exe:   min $qmin  median $qmed  max $qmax"
echo "bare window: min $bmin  median $bmed  max $bmax"
awk -v q="$qmed" -v b="$bmed" 'BEGIN { printf "ratio of the medians: %.2fx\n", q / b }'
